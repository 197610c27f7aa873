#include "shell/app_settings.h"
#include "skin/title_bar.h"
#include "skin/web_label.h"
#include "support/test_env.h"
#include "windows/aboutf.h"
#include "windows/conff.h"
#include "windows/ignorf.h"
#include "windows/msgf.h"
#include "windows/spin_edit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <gtest/gtest.h>

namespace {

// The controls a user works: each must take the focus by Tab and carry a name that a screen
// reader speaks. The title bar's own buttons are reached through the system menu (Alt+Space).
bool isControl(QWidget* w) {
    if (qobject_cast<TsTitleBar*>(w->parentWidget()) || qobject_cast<TsTitleBar*>(w))
        return false;
    QWidget* owner = w->parentWidget();
    if (qobject_cast<QAbstractSpinBox*>(owner) || qobject_cast<QComboBox*>(owner) ||
        qobject_cast<QAbstractItemView*>(owner))
        return false; // an editor or header inside a control speaks through its owner
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractItemView*>(w) ||
           qobject_cast<QComboBox*>(w) || qobject_cast<TsWebLabel*>(w);
}

void expectReachableAndNamed(QWidget& window) {
    SCOPED_TRACE(window.windowTitle().toStdString());
    int controls = 0;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!isControl(w))
            continue;
        ++controls;
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
            EXPECT_EQ(a->text(QAccessible::Name), QString(b->text()).remove(QLatin1Char('&')));
        }
    }
    EXPECT_GT(controls, 0);
}

} // namespace

TEST(Accessibility, EveryControlTakesTheFocusAndHasAName) {
    InTempDir dir;
    writeFile(dir.path(QStringLiteral("ignorlist.ini")), "PC-07\r\nPC-09\r\n");
    TAppSettings settings{true, true, false, false, 243};
    TIgnorF ignorF;
    TConfF confF(settings);
    TAboutF aboutF;
    TMsgf msgf(AppSettings);
    for (QWidget* w : {static_cast<QWidget*>(&ignorF), static_cast<QWidget*>(&confF),
                       static_cast<QWidget*>(&aboutF), static_cast<QWidget*>(&msgf)})
        expectReachableAndNamed(*w);

    // The port field is a spin box with its value and range.
    confF.show();
    QAccessibleInterface* port = QAccessible::queryAccessibleInterface(confF.Spin1);
    EXPECT_EQ(port->role(), QAccessible::SpinBox);
    ASSERT_NE(port->valueInterface(), nullptr);
    EXPECT_EQ(port->valueInterface()->currentValue().toInt(), 243);
    EXPECT_EQ(port->valueInterface()->maximumValue().toInt(), 999999);
    EXPECT_EQ(port->text(QAccessible::Value), QStringLiteral("243"));

    // The ignore list's entries are list items named by the entry.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(ignorF.IgnorList);
    EXPECT_EQ(list->role(), QAccessible::List);
    QStringList items;
    for (int i = 0; i < list->childCount(); ++i)
        if (QAccessibleInterface* item = list->child(i); item->role() == QAccessible::ListItem)
            items << item->text(QAccessible::Name);
    EXPECT_EQ(items, (QStringList{QStringLiteral("PC-07"), QStringLiteral("PC-09")}));
}
