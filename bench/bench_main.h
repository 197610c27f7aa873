#pragma once

#include "platform/boxes.h"

#include <QByteArray>
#include <QtGlobal>
#include <benchmark/benchmark.h>

// Runs the registered benchmarks inside an application object of type App; widget benchmarks
// draw offscreen unless told otherwise.
template <class App> int runBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Errors are counted, not shown: a benchmark has nobody to press OK.
class CountingBoxes final : public IBoxes {
public:
    int errors = 0;
    void error(const QString&) override { ++errors; }
    void information(const QString&) override {}
    Answer question(QWidget*, const QString&, const QString&) override { return Answer::No; }
};
