// The Windows-style command-line splitter: any line, and lines quoted from known arguments.

#include "fuzz_support.h"

#include "platform/process.h"

namespace {

// The one place that knows the splitter's interface.
QByteArrayList split(const QByteArray& line) {
    return splitCommandLine(line);
}

// Quotes an argument after the program by the rules the splitter undoes.
QByteArray quoted(const QByteArray& arg) {
    QByteArray out = "\"";
    qsizetype backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out += QByteArray(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        out += c;
        backslashes = 0;
    }
    out += QByteArray(2 * backslashes, '\\');
    return out + '"';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const QByteArray raw = takeBytes(in, 1024);
    for (const QByteArray& arg : split(raw))
        fuzzCheck(arg.size() <= raw.size(), "no argument is longer than the line");

    // The program is quoted whole (its quotes only group), the rest one by one.
    QByteArray program = takeBytes(in, 64);
    program.replace('"', "");
    if (program.isEmpty())
        return 0;
    QByteArrayList args{program};
    QByteArray line = '"' + program + '"';
    while (in.remaining_bytes() > 0 && args.size() < 16) {
        args.append(takeBytes(in, 64));
        line += in.ConsumeBool() ? " " : "\t ";
        line += quoted(args.back());
    }
    fuzzCheck(split(line) == args, "quoted arguments split back");
    return 0;
}
