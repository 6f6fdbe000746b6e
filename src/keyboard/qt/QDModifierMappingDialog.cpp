#include "keyboard/qt/QDModifierMappingDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/containers/NNumber.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"

const char kModifierMappingKeyIsMacServer[] = "kModifierMappingKeyIsMacServer";
const char kModifierMappingKeyOriginalMapping[] = "kModifierMappingKeyOriginalMapping";

namespace {

// The display name of a modifier name, as the platform names it.
QString qdmodifierMappingDisplayName(const QString& name) {
    if (name == "modifier_cmd") return QDialog::tr("Cmd", "[Mac] KeyMap modifier");
    if (name == "modifier_win") return QDialog::tr("Win", "[Mac] KeyMap modifier");
    if (name == "modifier_alt") return QDialog::tr("Alt", "[Mac] KeyMap modifier");
    if (name == "modifier_ctrl") return QDialog::tr("Ctrl", "[Mac] KeyMap modifier");
    if (name == "modifier_shift") return QDialog::tr("Shift", "[Mac] KeyMap modifier");
    return name;
}

}  // namespace

QDModifierMappingDialog::QDModifierMappingDialog(NDictionary* options, QWidget* parent)
    : QDialog(parent), localModifiers_(NMutableArray::array()) {
    NRef<NNumber> mac = options ? ncast<NNumber>(options->objectForKey(
                                      NString::stringWithUTF8String(kModifierMappingKeyIsMacServer).get()))
                                : nullptr;
    isMacServer_ = mac && mac->boolValue();
    NRef<NDictionary> original =
        options ? ncast<NDictionary>(options->objectForKey(
                      NString::stringWithUTF8String(kModifierMappingKeyOriginalMapping).get()))
                : nullptr;
    mapping_ = original ? NMutableDictionary::dictionaryWithDictionary(original.get())
                        : NMutableDictionary::dictionary();
    const char* bases[] = {"modifier_win", "modifier_alt", "modifier_ctrl", "modifier_shift"};
    for (const char* base : bases) localModifiers_->addObject(NString::stringWithUTF8String(base).get());

    setWindowTitle(tr("Modifier mappings", "[qt] Modifier Mapping Dialog - title"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedWidth(450);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 10, 20, 10);
    layout->setSpacing(10);
    auto* explanation = new QLabel(tr("Map the modifiers from this computer to the remote computer. If you "
                                      "want to keep a modifier (and all "
                                      "modifier associated shortcuts) on this computer, set the mapping to "
                                      "\"None\". For example, you might "
                                      "want to map the left Win key to the remote Cmd or Win key, but keep "
                                      "the right Win key on this computer "
                                      "for using Windows shortcuts, like Win+R.",
                                      "[qt] Modifier Mappings Dialog - label"),
                                   this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    explanation->setFixedHeight(explanation->heightForWidth(450 - 40) + 10);
    layout->addSpacing(10);

    const QStringList targets{isMacServer_ ? "modifier_cmd" : "modifier_win", "modifier_alt", "modifier_ctrl",
                              "modifier_shift", "modifier_null"};
    auto* gridRow = new QHBoxLayout();
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(5);
    for (int row = 0; row < static_cast<int>(localModifiers_->count()); ++row) {
        QString base = NStringQt::toQString(ncast<NString>(localModifiers_->objectAtIndexNoRetain(row)));
        rowForName_[base] = row;
        QString display = qdmodifierMappingDisplayName(base);
        auto makeComboBox = [&] {
            auto* box = new QComboBox(this);
            box->setMinimumWidth(100);
            for (const QString& target : targets) {
                QString text = target == "modifier_null"
                                   ? tr("None", "[qt] Modifier Mappings Dialog - combo box item")
                                   : qdmodifierMappingDisplayName(target);
                box->addItem(text, target);
            }
            return box;
        };
        auto* leftLabel =
            new QLabel(tr("Left %1:", "[qt] Modifier Mappings Dialog - label").arg(display), this);
        leftLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* rightLabel =
            new QLabel(tr("Right %1:", "[qt] Modifier Mappings Dialog - label").arg(display), this);
        rightLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        leftComboBoxes_[row] = makeComboBox();
        rightComboBoxes_[row] = makeComboBox();
        grid->addWidget(leftLabel, row, 0);
        grid->addWidget(leftComboBoxes_[row], row, 1);
        grid->addItem(new QSpacerItem(20, 1), row, 2);
        grid->addWidget(rightLabel, row, 3);
        grid->addWidget(rightComboBoxes_[row], row, 4);
    }
    gridRow->addStretch();
    gridRow->addLayout(grid);
    gridRow->addStretch();
    layout->addLayout(gridRow);
    layout->addSpacing(30);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* ok = new QPushButton(tr("OK"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    load();
}

NRef<NString> QDModifierMappingDialog::sideKey(NString* base, bool right) {
    if (!right) return NRef<NString>(base);
    return NString::stringWithFormat(NSTR("%N_right"), base);
}

QComboBox* QDModifierMappingDialog::comboBox(int row, bool right) const {
    return right ? rightComboBoxes_.value(row) : leftComboBoxes_.value(row);
}

void QDModifierMappingDialog::load() {
    for (int row = 0; row < static_cast<int>(localModifiers_->count()); ++row) {
        NString* base = ncast<NString>(localModifiers_->objectAtIndexNoRetain(row));
        QString baseText = NStringQt::toQString(base);
        QString fallback = isMacServer_ && baseText == "modifier_win" ? QString("modifier_cmd") : baseText;
        for (bool right : {false, true}) {
            NRef<NString> value = ncast<NString>(mapping_->objectForKey(sideKey(base, right).get()));
            QComboBox* box = comboBox(row, right);
            int index = value ? box->findData(NStringQt::toQString(value.get())) : -1;
            if (index < 0) index = box->findData(fallback);
            box->setCurrentIndex(index);
        }
    }
}

NRef<NMutableDictionary> QDModifierMappingDialog::result() {
    NRef<NMutableDictionary> choices = NMutableDictionary::dictionary();
    for (int row = 0; row < static_cast<int>(localModifiers_->count()); ++row) {
        NString* base = ncast<NString>(localModifiers_->objectAtIndexNoRetain(row));
        for (bool right : {false, true}) {
            QString chosen = comboBox(row, right)->currentData().toString();
            if (chosen.isEmpty() || chosen == NStringQt::toQString(base)) continue;
            choices->setObjectForKey(NStringQt::stringWithQString(std::move(chosen)).get(),
                                     sideKey(base, right).get());
        }
    }
    return choices;
}
