/*
 * Edits the ignore list, the computer names typed in or copied from a network tree, kept in
 * kIgnoreListFile as CP1251 lines. The QListWidget is the working copy: LoadIfExists replaces it
 * from the file, Save writes it out, and each close reloads it so unsaved edits are dropped. Names
 * are compared by sameSenderName, while toCp1251 and fromCp1251 convert between the widget's text
 * and the stored bytes. startNetEnum fills the network tree whenever the window shows or refresh
 * is pressed.
 */
#include "windows/ignorf.h"

#include "messaging/ignore_list.h"
#include "neighbourhood/computer_list.h"
#include "platform/cp1251.h"
#include "platform/guard.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValidator>

namespace {
constexpr int kTreeWidth = 170;
constexpr int kButtonHeight = 23;

// Turns whatever is typed or pasted into upper case as it goes in.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    // The input is always Acceptable, so nothing typed is ever refused, only upper-cased.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

// Sets bool to true for the lifetime of the guard, false again however the scope ends.
class FlagReset {
public:
    // The constructor leaves the flag's value as it is; only the destructor writes it, to false.
    explicit FlagReset(bool& flag) : flag_(flag) {}
    ~FlagReset() { flag_ = false; }
    FlagReset(const FlagReset&) = delete;
    FlagReset& operator=(const FlagReset&) = delete;

private:
    bool& flag_;
};

// Fixed height only; the width is left to the layout.
QPushButton* button(const QString& caption, const char* name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedHeight(kButtonHeight);
    return b;
}
} // namespace

TIgnorF::TIgnorF()
    : TSecondaryForm(QStringLiteral("Игнор-лист"), WindowSizing::Fixed, QSize(414, 338)) {
    auto* layout = new QVBoxLayout(this);
    sPanel3 = new QWidget(this);
    auto* panels = new QHBoxLayout(sPanel3);
    panels->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sPanel3, 1);

    sPanel1 = new QWidget(sPanel3);
    sPanel1->setFixedWidth(kTreeWidth);
    auto* left = new QVBoxLayout(sPanel1);
    left->setContentsMargins(0, 0, 0, 0);
    TreeView1 = new QTreeWidget(sPanel1);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView1->setToolTip(QStringLiteral("Список компьютеров локальной сети"));
    refreshb = new QPushButton(QStringLiteral("Обновить"), sPanel1);
    refreshb->setObjectName(QStringLiteral("refreshb"));
    refreshb->setToolTip(QStringLiteral("Обновить список компьютеров"));
    refreshb->setFixedHeight(kButtonHeight);
    left->addWidget(TreeView1, 1);
    left->addWidget(refreshb);
    panels->addWidget(sPanel1);

    sButton1 = new QPushButton(QStringLiteral(">>"), sPanel3);
    sButton1->setObjectName(QStringLiteral("sButton1"));
    sButton1->setToolTip(QStringLiteral("Копировать"));
    sButton1->setFixedSize(40, kButtonHeight);
    // Copying stays disabled until an item in the tree is clicked.
    sButton1->setEnabled(false);
    panels->addWidget(sButton1);

    sPanel2 = new QWidget(sPanel3);
    auto* right = new QVBoxLayout(sPanel2);
    right->setContentsMargins(0, 0, 0, 0);
    auto* entryRow = new QHBoxLayout;
    Adre = new QLineEdit(sPanel2);
    Adre->setObjectName(QStringLiteral("Adre"));
    // The validator is parented to the field and deleted with it. The event filter catches Enter
    // in the field.
    Adre->setValidator(new UpperCaseValidator(Adre));
    Adre->setAccessibleName(QStringLiteral("Имя компьютера"));
    Adre->installEventFilter(this);
    AddB = button(QStringLiteral("Добавить"), "AddB", sPanel2);
    entryRow->addWidget(Adre, 1);
    entryRow->addWidget(AddB);
    right->addLayout(entryRow);
    IgnorList = new QListWidget(sPanel2);
    IgnorList->setObjectName(QStringLiteral("IgnorList"));
    // Extended selection lets one Delete remove several names.
    IgnorList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Sorting is off, so the list keeps the file's order and the order of adding.
    IgnorList->setSortingEnabled(false);
    IgnorList->setToolTip(QStringLiteral("Игнор-лист"));
    IgnorList->setAccessibleName(QStringLiteral("Игнор-лист"));
    right->addWidget(IgnorList, 1);
    DelB = button(QStringLiteral("Удалить"), "DelB", sPanel2);
    auto* delRow = new QHBoxLayout;
    delRow->addStretch(1);
    delRow->addWidget(DelB);
    right->addLayout(delRow);
    panels->addWidget(sPanel2, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    OkB = button(QStringLiteral("OK"), "OkB", this);
    CancelB = button(QStringLiteral("Отменить"), "CancelB", this);
    bottom->addWidget(OkB);
    bottom->addWidget(CancelB);
    layout->addLayout(bottom);

    TreeView1->setAccessibleName(QStringLiteral("Список компьютеров локальной сети"));
    setTabOrder(TreeView1, refreshb);
    setTabOrder(refreshb, sButton1);
    setTabOrder(sButton1, Adre);
    setTabOrder(Adre, AddB);
    setTabOrder(AddB, IgnorList);
    setTabOrder(IgnorList, DelB);
    setTabOrder(DelB, OkB);
    setTabOrder(OkB, CancelB);

    connect(refreshb, &QPushButton::clicked, this,
            [this] { guarded([this] { refreshbClick(); }); });
    connect(TreeView1, &QTreeWidget::itemClicked, this,
            [this] { guarded([this] { TreeView1Click(); }); });
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this,
            [this] { guarded([this] { TreeView1DblClick(); }); });
    connect(sButton1, &QPushButton::clicked, this,
            [this] { guarded([this] { sButton1Click(); }); });
    connect(AddB, &QPushButton::clicked, this, [this] { guarded([this] { AddBClick(); }); });
    connect(DelB, &QPushButton::clicked, this, [this] { guarded([this] { DelBClick(); }); });
    connect(OkB, &QPushButton::clicked, this, [this] { guarded([this] { OkBClick(); }); });
    connect(CancelB, &QPushButton::clicked, this, [this] { guarded([this] { CancelBClick(); }); });
    guarded([this] { FormCreate(); });
}

void TIgnorF::FormCreate() {
    setSystemMenuCaptions();
    LoadIfExists();
}

// The network is enumerated again on every show.
void TIgnorF::FormShow() {
    startNetEnum(NetEnumTarget{TreeView1, refreshb});
    Adre->setFocus();
}

// Return and Enter in the field are consumed here, so they add the name and go no further; every
// other event goes to the base.
bool TIgnorF::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Adre && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            guarded([&] { AdreKeyDown(key); });
            return true;
        }
    }
    return TSecondaryForm::eventFilter(watched, event);
}

void TIgnorF::AdreKeyDown(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        AddBClick();
}

// An empty field adds nothing, but it is cleared and refocused either way, ready for the next
// name.
void TIgnorF::AddBClick() {
    const QString name = Adre->text();
    if (!name.isEmpty())
        AddIfAbsent(toCp1251(name));
    Adre->clear();
    Adre->setFocus();
}

void TIgnorF::DelBClick() {
    DeleteSelected();
}

void TIgnorF::OkBClick() {
    Save(); // a failed save leaves the window open
    close();
}

// Called from the button, the flag is false, so the list reloads and the window closes. Called
// from FormClose, the flag is true and close is skipped.
void TIgnorF::CancelBClick() {
    // Reloads, closes unless the close handler is the caller; the flag drops however it ends.
    FlagReset reset(CloseInProgress);
    LoadIfExists();
    if (!CloseInProgress)
        close();
}

void TIgnorF::FormClose() {
    // Every close, whatever its path, leaves the list equal to the file when there is one.
    CloseInProgress = true;
    // The flag tells CancelBClick that the close is already under way.
    CancelBClick();
}

void TIgnorF::refreshbClick() {
    startNetEnum(NetEnumTarget{TreeView1, refreshb});
}

// The copy button is enabled here and never disabled again.
void TIgnorF::TreeView1Click() {
    if (!TreeView1->selectedItems().isEmpty())
        sButton1->setEnabled(true);
}

void TIgnorF::sButton1Click() {
    const QList<QTreeWidgetItem*> selected = TreeView1->selectedItems();
    // Only a computer is added, not a workgroup that holds computers.
    if (selected.isEmpty() || selected.first()->childCount() > 0)
        return;
    // The item's text goes to CP1251 and through ComputerName before the duplicate check.
    AddIfAbsent(ComputerName(toCp1251(selected.first()->text(0))));
}

void TIgnorF::TreeView1DblClick() {
    sButton1Click();
}

// A linear scan that converts each item to CP1251 before comparing; an empty list contains
// nothing.
bool TIgnorF::Contains(QByteArrayView name) const {
    for (int i = 0; i < IgnorList->count(); ++i)
        if (sameSenderName(toCp1251(IgnorList->item(i)->text()), name))
            return true;
    return false;
}

// Returns whether the name was added; a new name goes at the end.
bool TIgnorF::AddIfAbsent(const QByteArray& name) {
    if (Contains(name))
        return false;
    IgnorList->addItem(fromCp1251(name));
    return true;
}

void TIgnorF::DeleteSelected() {
    // Backwards, so the rows still to be looked at keep their numbers.
    for (int i = IgnorList->count() - 1; i >= 0; --i)
        if (IgnorList->item(i)->isSelected())
            delete IgnorList->takeItem(i);
}

// With no file, the list keeps what it holds.
void TIgnorF::LoadIfExists() {
    if (lineListExists(kIgnoreListFile))
        setEntries(readLineList(kIgnoreListFile));
}

void TIgnorF::Save() {
    writeLineList(kIgnoreListFile, entries());
}

// The entries are in display order, each converted to CP1251.
LineList TIgnorF::entries() const {
    LineList out;
    out.reserve(IgnorList->count());
    for (int i = 0; i < IgnorList->count(); ++i)
        out.append(toCp1251(IgnorList->item(i)->text()));
    return out;
}

// The list is cleared first, so the file's lines replace it in their own order.
void TIgnorF::setEntries(const LineList& list) {
    IgnorList->clear();
    for (const QByteArray& entry : list)
        IgnorList->addItem(fromCp1251(entry));
}
