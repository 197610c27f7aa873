#include "platform/qt_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

struct Seen {
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
    QStringList buttons;
};

// Looks at the box once its nested loop runs, then answers it with the button of that role.
void answerWhenUp(Seen& seen, QMessageBox::StandardButton answer) {
    QTimer::singleShot(0, qApp, [&seen, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen.modality = box->windowModality();
        seen.parent = box->parentWidget();
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text();
        box->button(answer)->click();
    });
}

} // namespace

TEST(QtBoxes, ModalToTheOwnerOnlyWithRussianButtons) {
    QtBoxes boxes; // loads Qt's Russian translations, whatever the locale
    QWidget owner;
    owner.show();

    Seen question;
    answerWhenUp(question, QMessageBox::Yes);
    EXPECT_EQ(boxes.question(&owner, QStringLiteral("Chatterwick 2"), QStringLiteral("?")),
              Answer::Yes);
    // Window-modal to its owner, so the tray and the other windows keep working.
    EXPECT_EQ(question.modality, Qt::WindowModal);
    EXPECT_EQ(question.parent, &owner);
    EXPECT_TRUE(question.buttons.join(u'|').contains(QStringLiteral("Да")))
        << question.buttons.join(u'|').toStdString();
    EXPECT_TRUE(question.buttons.join(u'|').contains(QStringLiteral("Нет")));

    Seen no;
    answerWhenUp(no, QMessageBox::No);
    EXPECT_EQ(boxes.question(&owner, QStringLiteral("Chatterwick 2"), QStringLiteral("?")),
              Answer::No);

    Seen info;
    answerWhenUp(info, QMessageBox::Ok);
    boxes.information(QStringLiteral("Настройки порта изменятся только при следующем запуске!"));
    EXPECT_EQ(info.modality, Qt::WindowModal);
}
