/*
 * Tests the about window. The first test checks that showing it fills in the name, version,
 * description, links and both pictures, and that its only button hides it without losing the text
 * on a second showing. The second test puts a recording shell service into services() for the
 * length of the test and then puts the previous one back. That way every link click is captured
 * instead of opening anything.
 */
#include "windows/aboutf.h"

#include "platform/services.h"
#include "platform/shell_open.h"
#include "skin/image.h"
#include "skin/web_label.h"
#include "support/test_env.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each open call appends its document to opened in call order, so a test can compare the whole
// sequence of requests at once.
class RecordingShellOpen final : public IShellOpen {
public:
    void open(const QString& document) override { opened.append(document); }
    QStringList opened;
};

} // namespace

TEST(AboutF, ShowsNameVersionAndDescriptionAndOkOnlyHides) {
    InTempDir dir;
    // An icon file lying beside the program is not the program's icon.
    writeFile(dir.path(QStringLiteral("tray.ico")), "not an icon");
    TAboutF form;
    form.showAndActivate();
    EXPECT_EQ(form.Label5->text(), QStringLiteral("Chatterwick 2"));
    EXPECT_EQ(form.Label2->text(), QStringLiteral("Chatterwick 2"));
    EXPECT_EQ(form.Label5->pos(), form.Label2->pos() - QPoint(1, 1)); // over its shadow
    EXPECT_EQ(form.Label6->text(), QStringLiteral("2.0.0.216 (beta 1)"));
    EXPECT_EQ(form.sMemo1->toPlainText(),
              QStringLiteral("Программа для обмена мгновенными сообщениями в локальных сетях."));
    EXPECT_TRUE(form.sMemo1->isReadOnly());
    EXPECT_EQ(form.sMemo1->textInteractionFlags(), Qt::NoTextInteraction);
    for (const QLabel* l :
         {form.Label1, static_cast<QLabel*>(form.Label3), static_cast<QLabel*>(form.Label4)})
        EXPECT_FALSE(l->text().isEmpty());
    EXPECT_EQ(form.AppIconL->Picture().size(), QSize(32, 32));
    EXPECT_FALSE(form.AppIconL->Picture().toImage().allGray()); // the coloured built-in icon
    EXPECT_EQ(form.Image1->Picture().size(), QSize(48, 48));
    EXPECT_FALSE(form.Image1->Picture().mask().isNull()); // bottom-left colour left out
    EXPECT_EQ(form.sButton1->size(), QSize(75, 25));

    // The button only hides the form and keeps the object, so showing it again works and must give
    // the same version text.
    form.sButton1->click();
    EXPECT_FALSE(form.isVisible());
    form.showAndActivate();
    EXPECT_EQ(form.Label6->text(), QStringLiteral("2.0.0.216 (beta 1)"));
}

TEST(AboutF, BothLinksOpenTheHomePage) {
    auto recording = std::make_unique<RecordingShellOpen>();
    RecordingShellOpen& shell = *recording;
    // std::exchange moves ownership of the double into services().shell and hands back the old
    // service. The test keeps only the reference shell, which stays valid while services() holds
    // the double.
    std::unique_ptr<IShellOpen> previous = std::exchange(services().shell, std::move(recording));
    TAboutF form;
    form.show();
    for (QLabel* link : {static_cast<QLabel*>(form.Label3), static_cast<QLabel*>(form.Label4)}) {
        EXPECT_TRUE(link->font().underline());
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(link, Qt::LeftButton);
    }
    // One click per label gives two entries, both the home page, in label order.
    EXPECT_EQ(shell.opened, (QStringList{kAuthorHomePage, kAuthorHomePage}));
    // The checks above use EXPECT, not ASSERT, so this restore still runs when one of them fails.
    services().shell = std::move(previous);
}
