// The multi-viewer's settings dialog: slideshow page delay, what the grid items show (computer
// information, its title kind, the user icon) and whether a connection moves the remote mouse to wake the
// screensaver. Window-modal over the multi-viewer window. Every change is applied at once through the
// window controller (which stores it and redraws); there is no Cancel, and OK only closes the dialog.
// Opening the dialog writes nothing: the controls' change signals are connected after their initial
// values are set.
//
// Threading: GUI thread only. Lifetime: made by the window controller's `openSettings`; closing it by any
// means goes through `reject`, which tells the window controller, and that schedules its deletion.
#pragma once

#include <QDialog>

#include "foundation/core/NObject.h"

class NDictionary;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class MQDMVWindowOwner;

class QDMVSettingsDialog : public QDialog {
    Q_OBJECT
public:
    QDMVSettingsDialog(MQDMVWindowOwner* owner, NDictionary* settings, QWidget* parent);
    ~QDMVSettingsDialog() override;

    // ---- controls (tests) ----
    QSlider* periodSlider() const { return periodSlider_; }
    QLabel* periodLabel() const { return periodLabel_; }
    QCheckBox* showInfoCheckBox() const { return showInfoCheckBox_; }
    QCheckBox* showUserIconCheckBox() const { return showUserIconCheckBox_; }
    QComboBox* titleTypeComboBox() const { return titleTypeComboBox_; }
    QCheckBox* moveMouseCheckBox() const { return moveMouseCheckBox_; }

protected slots:
    void sliderValueChangedSlot(int value);
    void comboboxCurrentIndexChangedSlot(int index);
    void checkboxStateChangedSlot(int state);
    void reject() override;

private:
    void setPeriodText(double seconds);

    MQDMVWindowOwner* owner_;  // the window controller, retained
    QSlider* periodSlider_ = nullptr;
    QLabel* periodLabel_ = nullptr;
    QCheckBox* showInfoCheckBox_ = nullptr;
    QCheckBox* showUserIconCheckBox_ = nullptr;
    QComboBox* titleTypeComboBox_ = nullptr;
    QCheckBox* moveMouseCheckBox_ = nullptr;
};
