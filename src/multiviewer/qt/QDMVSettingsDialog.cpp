#include "multiviewer/qt/QDMVSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "multiviewer/qt/MQDMVWindowOwner.h"

namespace {

constexpr char kMVSettingsTag[] = "MVSettingsDialog";
constexpr int kPeriodMinimum = 1;
constexpr int kPeriodMaximum = 10;

QString mvSettingsText(const char* source, const char* comment) {
    return QCoreApplication::translate("QDMVSettingsDialog", source, comment);
}

}  // namespace

QDMVSettingsDialog::QDMVSettingsDialog(MQDMVWindowOwner* owner, NDictionary* settings, QWidget* parent)
    : QDialog(parent), owner_(owner) {
    nlog(kMVSettingsTag, this, kNLogLevelDebug, "ctor.");
    if (owner_) owner_->retain();
    NRef<NNumber> periodNumber =
        settings ? settings->numberForKey(NSTR("multiViewerSlideshowPeriod")) : nullptr;
    double period = periodNumber ? periodNumber->doubleValue() : 2.0;
    if (!std::isfinite(period)) period = 2.0;
    const bool showInfo = settings ? settings->boolForKey(NSTR("multiViewerShowServerInfo")) : true;
    const bool showIcon = settings ? settings->boolForKey(NSTR("multiViewerShowUserIcon")) : true;
    const int32_t titleType = settings ? settings->intForKey(NSTR("multiViewerServerTitleType")) : 0;
    const bool moveMouse = settings ? settings->boolForKey(NSTR("multiViewerMoveMouseOnConnect")) : false;

    setWindowModality(Qt::WindowModal);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(mvSettingsText("Settings", "[Qt] Multiviewer settings dialog - title"));

    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(20, 10, 20, 10);
    auto* form = new QFormLayout();
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setFormAlignment(Qt::AlignHCenter | Qt::AlignTop);

    auto* sliderBox = new QVBoxLayout();
    sliderBox->setContentsMargins(0, 0, 0, 0);
    sliderBox->setSpacing(2);
    periodSlider_ = new QSlider(Qt::Horizontal, this);
    periodSlider_->setMinimum(kPeriodMinimum);
    periodSlider_->setMaximum(kPeriodMaximum);
    periodSlider_->setTickInterval(1);
    periodSlider_->setTickPosition(QSlider::TicksAbove);
    periodSlider_->setPageStep(1);
    // Truncated; a stored period outside the range shows the slider at its end.
    periodSlider_->setValue(int(std::clamp(period, double(INT32_MIN), double(INT32_MAX))));
    periodLabel_ = new QLabel(this);
    QFont small = periodLabel_->font();
    small.setPointSize(8);
    periodLabel_->setFont(small);
    setPeriodText(period);
    sliderBox->addWidget(periodSlider_);
    sliderBox->addWidget(periodLabel_);

    auto* infoBox = new QVBoxLayout();
    infoBox->setContentsMargins(0, 0, 0, 0);
    infoBox->setSpacing(0);
    showInfoCheckBox_ = new QCheckBox(
        mvSettingsText("Show computer information", "[Qt] Multiviewer settings dialog - checkbox"), this);
    showInfoCheckBox_->setChecked(showInfo);
    infoBox->addWidget(showInfoCheckBox_);
    infoBox->addItem(new QSpacerItem(1, 5, QSizePolicy::Minimum, QSizePolicy::Minimum));
    titleTypeComboBox_ = new QComboBox(this);
    titleTypeComboBox_->addItem(mvSettingsText("Name", "[Qt] Multiviewer settings dialog - combobox value"),
                                QVariant(0));
    titleTypeComboBox_->addItem(
        mvSettingsText("Address", "[Qt] Multiviewer settings dialog - combobox value"), QVariant(1));
    titleTypeComboBox_->setCurrentIndex(titleType == 1 ? 1 : 0);
    titleTypeComboBox_->setEnabled(showInfo);
    infoBox->addWidget(titleTypeComboBox_);
    infoBox->addItem(new QSpacerItem(1, 7, QSizePolicy::Minimum, QSizePolicy::Minimum));
    showUserIconCheckBox_ =
        new QCheckBox(mvSettingsText("Show user icon", "[Qt] Multiviewer settings dialog - checkbox"), this);
    showUserIconCheckBox_->setChecked(showIcon);
    showUserIconCheckBox_->setEnabled(showInfo);
    infoBox->addWidget(showUserIconCheckBox_);

    moveMouseCheckBox_ = new QCheckBox(
        mvSettingsText("Move mouse on connect", "[Qt] Multiviewer settings dialog - checkbox"), this);
    moveMouseCheckBox_->setChecked(moveMouse);

    const QString rowTexts[3] = {
        mvSettingsText("Slideshow page delay:", "[Qt] Multiviewer settings dialog - text"),
        mvSettingsText("Computer information:", "[Qt] Multiviewer settings dialog - text"),
        mvSettingsText("Wake screensaver:", "[Qt] Multiviewer settings dialog - text")};
    int labelWidth = 0;
    const QFontMetrics metrics(font());
    for (const QString& text : rowTexts) labelWidth = std::max(labelWidth, metrics.horizontalAdvance(text));
    QLabel* rowLabels[3];
    for (int i = 0; i < 3; ++i) {
        rowLabels[i] = new QLabel(rowTexts[i], this);
        rowLabels[i]->setAlignment(Qt::AlignRight);
        rowLabels[i]->setFixedWidth(labelWidth + 10);
    }
    form->addRow(rowLabels[0], sliderBox);
    form->addRow(rowLabels[1], infoBox);
    form->addRow(rowLabels[2], moveMouseCheckBox_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* ok = new QPushButton(mvSettingsText("OK", ""), this);
    ok->setMinimumWidth(128);
    connect(ok, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(ok);
    mainLayout->addLayout(form);
    mainLayout->addLayout(buttons);
    setMinimumSize(400, 0);

    // Only now: the initial values above write nothing back.
    connect(periodSlider_, &QSlider::valueChanged, this, &QDMVSettingsDialog::sliderValueChangedSlot);
    for (QCheckBox* box : {showInfoCheckBox_, showUserIconCheckBox_, moveMouseCheckBox_})
        connect(box, &QCheckBox::stateChanged, this, &QDMVSettingsDialog::checkboxStateChangedSlot);
    connect(titleTypeComboBox_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QDMVSettingsDialog::comboboxCurrentIndexChangedSlot);
}

QDMVSettingsDialog::~QDMVSettingsDialog() {
    nlog(kMVSettingsTag, this, kNLogLevelDebug, "dtor.");
    if (owner_) owner_->release();
    owner_ = nullptr;
}

void QDMVSettingsDialog::setPeriodText(double seconds) {
    periodLabel_->setText(
        mvSettingsText("%1 sec", "[Qt] Multiviewer settings dialog - label; slideshow period")
            .arg(QString::number(seconds, 'f', 1)));
}

void QDMVSettingsDialog::sliderValueChangedSlot(int) {
    if (sender() != periodSlider_) return;
    const int value = periodSlider_->value();
    setPeriodText(double(value));
    if (owner_) owner_->setSlideshowPeriod(double(value));
}

void QDMVSettingsDialog::comboboxCurrentIndexChangedSlot(int index) {
    if (owner_) owner_->setServerTitleType(titleTypeComboBox_->itemData(index, Qt::UserRole).toInt());
}

void QDMVSettingsDialog::checkboxStateChangedSlot(int) {
    QObject* box = sender();
    if (!owner_) return;
    if (box == showInfoCheckBox_) {
        const bool checked = showInfoCheckBox_->isChecked();
        owner_->setShowServerInfo(checked);
        titleTypeComboBox_->setEnabled(checked);
        showUserIconCheckBox_->setEnabled(checked);
    } else if (box == showUserIconCheckBox_) {
        owner_->setShowUserIcon(showUserIconCheckBox_->isChecked());
    } else if (box == moveMouseCheckBox_) {
        owner_->setMoveMouseOnConnect(moveMouseCheckBox_->isChecked());
    }
}

void QDMVSettingsDialog::reject() {
    if (owner_) {
        NRef<MQDMVWindowOwner> owner(owner_);
        owner->settingsDialogClosed();
    }
    QDialog::reject();
}
