#pragma once

#include "windows/secondary_form.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TImage;
class TsWebLabel;

// The about window: name, version, author and a one-line description; both links open the
// author's home page.
class TAboutF : public TSecondaryForm {
    Q_OBJECT
public:
    TAboutF();
    void FormCreate();
    void FormShow() override;

    QFrame* Bevel1;
    TImage* Image1;
    QLabel* Label1;     // credit line
    TsWebLabel* Label3; // e-mail address
    TsWebLabel* Label4; // home page address
    TImage* AppIconL;
    QLabel* Label2; // the name's shadow
    QLabel* Label5; // the name
    QLabel* Label6; // the version
    QPlainTextEdit* sMemo1;
    QPushButton* sButton1;

    void Label3Click();
    void Label4Click();
    void sButton1Click();
};

// What the window shows of its author; both links lead to the home page.
inline const QString kAuthorCredit = QStringLiteral("© 2026 Разработчики Chatterwick 2");
inline const QString kAuthorMail = QStringLiteral("chatterwick2@localhost");
inline const QString kAuthorHomePage = QStringLiteral("help.htm");

inline TAboutF* AboutF = nullptr;
