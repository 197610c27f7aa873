#pragma once

#include "platform/app_settings_record.h"
#include "windows/secondary_form.h"

class QCheckBox;
class QLabel;
class QPushButton;
class TSpinEdit;

// The settings window: edits the settings in memory, nothing else; "OK" stores, every other
// way out stores nothing.
class TConfF : public TSecondaryForm {
    Q_OBJECT
public:
    explicit TConfF(TAppSettings& settings);
    void FormCreate();
    void FormShow() override;

    QCheckBox* CheckBox1; // translucent splash
    QCheckBox* CheckBox2; // sounds
    QCheckBox* CheckBox3; // server paused at start-up
    QCheckBox* CheckBox4; // always the messenger service
    QLabel* sLabel2;
    TSpinEdit* Spin1; // the port
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    void OKBtnClick();
    void CancelBtnClick();

private:
    TAppSettings& settings_;
};

inline TConfF* ConfF = nullptr;
