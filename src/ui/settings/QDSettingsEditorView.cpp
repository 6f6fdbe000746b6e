#include "ui/settings/QDSettingsEditorView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSizePolicy>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/QDMainWindowController.h"
#include "discovery/QDNetScannerStored.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileManager.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/thread/NNotificationCenter.h"
#include "servers/QDServerList.h"
#include "servers/QDServerStorage.h"
#include "settings/QDCommonCredential.h"
#include "settings/QDSettingsModelBuilder.h"
#include "settings/RDGServerSettings.h"
#include "settings/SSHServerSettings.h"
#include "ui/settings/QDSettingsEditorDelegates.h"
#include "ui/settings/QDSettingsTreeModel.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"
#include "widgets/QDItemViews.h"
#include "widgets/QDLineEdits.h"
#include "widgets/QDTextCutting.h"

namespace {

constexpr char kQDSettingsEditorViewTag[] = "SettingsEditor";
constexpr const char* kQDComboBoxComment = "[Qt] Server Settings Dialog - combobox item";
constexpr const char* kQDFileSelectorComment = "[Qt] Server Settings - file path selector";
constexpr const char* kQDRedirectionComment = "[Qt] Server Settings - redirection";
constexpr int kQDStringFieldMaxLength = 1000;
// The width of the section list and of the view.
constexpr int kQDSectionListWidth = 170;
constexpr int kQDEditorViewWidth = 500;

// The keys of the stored-item choices the view keeps in step with the stored lists.
#define kQDEditorKeyRDGatewayUID NSTR("rdpTsg.UID")
#define kQDEditorKeySSHTunnelUID NSTR("ssh.tunnelUID")
#define kQDEditorKeyCommonCredentialUID NSTR("commonCredentialUID")

QString editorQString(NString* text) {
    return text ? NStringQt::toQString(text) : QString();
}

NRef<QDServerStorage> editorStorage() {
    NRef<QDServerList> list = QDServerList::shared();
    return list ? list->storage() : NRef<QDServerStorage>();
}

NRef<NString> storedItemUID(NObject* item) {
    if (QDGatewaySettings* gateway = ncast<QDGatewaySettings>(item)) return gateway->uid();
    if (QDCommonCredential* credential = ncast<QDCommonCredential>(item)) return credential->uid();
    return NRef<NString>();
}

bool storedListHoldsUID(NArray* list, NObject* uid) {
    if (!list) return false;
    for (uint64_t i = 0, n = list->count(); i < n; ++i) {
        NRef<NString> itemUID = storedItemUID(list->objectAtIndexNoRetain(i));
        if (itemUID && itemUID->isEqual(uid)) return true;
    }
    return false;
}

}  // namespace

struct QDSettingsEditorView::StoredChoice {
    const char* logLine;
    const char* editEntry;
    NRef<NMutableArray> (QDServerStorage::*list)() const;
};

QDSettingsEditorView::QDSettingsEditorView(QDSettingsModel* settings, bool isNew, QWidget* parent)
    : QWidget(parent), settings_(settings), isNew_(isNew) {
    errorPixmap_ = qdPixmapNamed(QLatin1String(kQDErrorSignName), QLatin1String(kQDErrorSignFolder));
    nlog(kQDSettingsEditorViewTag, this, kNLogLevelDebug, "ctor.");
    auto* layout = new QHBoxLayout(this);

    sectionTreeView_ = new QDSettingsSectionListView(parent);
    sectionTreeView_->setHeaderHidden(true);
    sectionTreeView_->setRootIsDecorated(false);
    sectionTreeView_->setItemsExpandable(false);
    sectionTreeView_->setItemDelegate(new QDSettingsSectionDelegate(sectionTreeView_));
    sectionTreeView_->setIndentation(0);
    sectionTreeView_->setStyleSheet(QStringLiteral(
        "QTreeView { border:none; border-right: 1px solid #dadada; background-color: #f8f8f8; }"));
    // A widget does not own the style it is given: the list does, as its child.
    auto* sectionStyle = new QDSettingsSectionListStyle();
    sectionStyle->setParent(sectionTreeView_);
    sectionTreeView_->setStyle(sectionStyle);

    treeModel_ = new QDSettingsTreeModel(sectionTreeView_);
    treeModel_->setTitleFontMetrics(fontMetrics());
    treeModel_->setSettings(settings);
    sectionTreeView_->setModel(treeModel_);
    sectionTreeView_->setFixedWidth(kQDSectionListWidth);
    connect(sectionTreeView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QDSettingsEditorView::selectedItemChangedSlot);

    pageStack_ = new QStackedWidget(this);
    layout->addWidget(pageStack_);
    setFixedWidth(kQDEditorViewWidth);
    installEventFilter(this);

    listener_ = nnew<QDSettingsEditorViewCallbackListener>(this);
    NNotificationCenter::defaultCenter()->addObserver(
        listener_.get(), &QDSettingsEditorViewCallbackListener::tunnelListChanged, NSTR("tunnelListChanged"),
        nullptr);
}

QDSettingsEditorView::~QDSettingsEditorView() {
    nlog(kQDSettingsEditorViewTag, this, kNLogLevelDebug, "dtor.");
    removeEventFilter(this);
    while (pageStack_->count() > 0) {
        QWidget* page = pageStack_->widget(0);
        pageStack_->removeWidget(page);
        page->deleteLater();
    }
    pageStack_->deleteLater();
    listener_->setView(nullptr);
    NNotificationCenter::defaultCenter()->removeObserver(listener_.get(), nullptr, nullptr);
    listener_ = NRef<QDSettingsEditorViewCallbackListener>();
    chosenGroups_ = NRef<NArray>();
    lastItemType_ = NRef<NString>();
    // The section list belongs to the parent widget; one without a parent goes with the view.
    if (sectionTreeView_ && !sectionTreeView_->parent()) delete sectionTreeView_.data();
    settings_ = NRef<QDSettingsModel>();
}

QList<QWidget*> QDSettingsEditorView::validatedWidgets() const {
    QList<QWidget*> widgets;
    for (const QPointer<QWidget>& widget : validatedWidgets_) {
        if (widget) widgets.append(widget.data());
    }
    return widgets;
}

QIcon QDSettingsEditorView::sectionIcon(const QString& iconID) {
    static const QMap<QString, const char*> kNames = {
        {QStringLiteral("authentication"), kQDSectionIconAuthName},
        {QStringLiteral("computer"), kQDSectionIconComputerName},
        {QStringLiteral("rdg"), kQDSectionIconGatewayName},
        {QStringLiteral("performance"), kQDSectionIconPerformanceName},
        {QStringLiteral("settings"), kQDSectionIconSettingsName},
        {QStringLiteral("startup"), kQDSectionIconStartupName},
        {QStringLiteral("ssh"), kQDSectionIconSSHName},
    };
    const char* name = kNames.value(iconID, nullptr);
    if (!name) return QIcon();
    return qdIconNamed(QLatin1String(name) + QLatin1String(kQDSectionIconLargeSuffix),
                       QLatin1String(kQDServerSettingsFolder));
}

// ---- reload and section pages ----

void QDSettingsEditorView::reload() {
    treeModel_->rememberCurrentUniqueId();
    treeModel_->rebuild();
    sectionTreeView_->expandAll();
    const QModelIndex index = treeModel_->indexForRememberedUniqueId();
    if (!index.isValid()) return;
    sectionTreeView_->selectionModel()->select(index,
                                               QItemSelectionModel::Select | QItemSelectionModel::Current);
    sectionTreeView_->setCurrentIndex(index);
}

void QDSettingsEditorView::selectedItemChangedSlot(const QItemSelection& selected, const QItemSelection&) {
    const QModelIndexList indexes = selected.indexes();
    treeModel_->setCurrentIndex(indexes.isEmpty() ? QModelIndex() : indexes.first());
    buildCurrentSection();
}

void QDSettingsEditorView::selectorItemHighlightedSlot(int) {
    highlightedComboBox_ = qobject_cast<QComboBox*>(sender());
}

void QDSettingsEditorView::buildCurrentSection() {
    highlightedComboBox_ = nullptr;
    auto* page = new QWidget();
    auto* headerWidget = new QWidget(page);
    headerWidget->setObjectName(QStringLiteral("headerWidget"));
    headerWidget->setStyleSheet(
        QStringLiteral("QWidget#headerWidget { border: none; border-bottom: 1px solid #dadada; }"));
    headerWidget->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    auto* headerLayout = new QHBoxLayout(headerWidget);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    auto* formWidget = new QWidget(page);
    auto* form = new QFormLayout(formWidget);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    validatedWidgets_.clear();
    unreadableIntegerKeys_.clear();  // the new fields show the stored values
    lastItemType_ = NRef<NString>();
    lastCheckBox_ = nullptr;
    sshComboBox_ = nullptr;
    rdGatewayComboBox_ = nullptr;
    credentialsComboBox_ = nullptr;

    NRef<NArray> items = treeModel_->currentItems();
    NRef<QDSettingsModel> sectionSettings = treeModel_->currentSubmodel();
    for (uint64_t i = 0, n = items->count(); i < n; ++i) {
        addItemRow(items->objectAtIndexNoRetain(i), sectionSettings.get(), formWidget, headerWidget);
    }

    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(headerWidget, 0);
    pageLayout->addSpacing(10);
    pageLayout->addWidget(formWidget);
    if (headerLayout->count() == 0) headerWidget->hide();

    pageStack_->addWidget(page);
    pageStack_->setCurrentWidget(page);
    if (!editing_) {
        while (pageStack_->indexOf(page) > 0) {
            QWidget* earlier = pageStack_->widget(0);
            pageStack_->removeWidget(earlier);
            earlier->deleteLater();
        }
    }
    pageStack_->adjustSize();
    updateValidity();
}

QWidget* QDSettingsEditorView::makeSpacer() const {
    auto* spacer = new QWidget();
    spacer->setFixedWidth(std::max(0, treeModel_->titleColumnWidth()));
    return spacer;
}

QLabel* QDSettingsEditorView::makeTitleLabel(const QString& title) const {
    if (title.isEmpty()) return nullptr;
    auto* label = new QLabel(title + QLatin1Char(':'));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(std::max(0, treeModel_->titleColumnWidth()));
    return label;
}

void QDSettingsEditorView::addRow(QFormLayout* form, QWidget* title, QWidget* field) {
    form->addRow(title ? title : makeSpacer(), field);
}

void QDSettingsEditorView::addItemRow(NObject* element, QDSettingsModel* sectionSettings, QWidget* formWidget,
                                      QWidget* headerWidget) {
    auto* form = static_cast<QFormLayout*>(formWidget->layout());
    NRef<NDictionary> item;
    NRef<NString> key;
    if (NString* keyElement = ncast<NString>(element)) {
        key = NRef<NString>(keyElement);
        item = sectionSettings ? sectionSettings->propertyDescriptorForKey(keyElement) : NRef<NDictionary>();
        if (!item) item = NDictionary::dictionary();
    } else {
        item = NRef<NDictionary>(ncast<NDictionary>(element));
        if (!item) return;
        key = ncast<NString>(item->objectForKey(kQDSettingsItemID));
    }
    NRef<NString> type = ncast<NString>(item->objectForKey(kQDSettingsItemType));
    NRef<NString> localized = ncast<NString>(element)
                                  ? NRef<NString>()
                                  : ncast<NString>(item->objectForKey(kQDSettingsItemLocalizedTitle));
    const QString title =
        localized ? editorQString(localized.get())
                  : (key ? editorQString(QDSettingsTreeModel::titleForKey(key.get()).get()) : QString());
    NRef<NString> prompt = ncast<NString>(item->objectForKey(kQDSettingsItemPromptValue));
    const QString placeholder =
        prompt ? editorQString(QDSettingsTreeModel::titleForKey(prompt.get()).get()) : QString();
    const bool disabled = item->boolForKey(kQDSettingsItemIsDisabled);
    NRef<NArray> values = ncast<NArray>(item->objectForKey(kQDSettingsItemValues));
    NRef<NArray> friendlyValues = ncast<NArray>(item->objectForKey(kQDSettingsItemFriendlyValues));
    NRef<NObject> current =
        (sectionSettings && key) ? sectionSettings->objectForKey(key.get()) : NRef<NObject>();
    const QString keyText = editorQString(key.get());

    const ItemRowKind* kind = type ? itemRowKindOf(type.get()) : nullptr;
    if (!kind) {
        nlog(kQDSettingsEditorViewTag, this, kNLogLevelDebug, "unknown model key [%N].", key.get());
    } else if (kind->build) {
        const ItemRow row{form,
                          headerWidget,
                          kind->titled ? makeTitleLabel(title) : nullptr,
                          title,
                          keyText,
                          key.get(),
                          type.get(),
                          item.get(),
                          placeholder,
                          disabled,
                          current.get(),
                          values.get(),
                          friendlyValues.get(),
                          sectionSettings};
        (this->*kind->build)(row);
    }
    // Headers are tree rows; labels, forms, submodels and buttons show nothing in the form.
    lastItemType_ = type;
}

// The row each item type makes: whether it has a title label beside its field, and what builds it
// (none: the type shows nothing in the form).
const QDSettingsEditorView::ItemRowKind* QDSettingsEditorView::itemRowKindOf(NString* type) {
    static const ItemRowKind kKinds[] = {
        {kQDSettingsItemBool, false, &QDSettingsEditorView::addCheckBoxRow},
        {kQDSettingsItemMultiline, true, &QDSettingsEditorView::addMultilineRow},
        {kQDSettingsItemString, true, &QDSettingsEditorView::addLineEditRow},
        {kQDSettingsItemPassword, true, &QDSettingsEditorView::addLineEditRow},
        {kQDSettingsItemInt, true, &QDSettingsEditorView::addLineEditRow},
        {kQDSettingsItemSelect, true, &QDSettingsEditorView::addSelectRow},
        {kQDSettingsItemSSHServer, true, &QDSettingsEditorView::addStoredChoiceRow},
        {kQDSettingsItemRDGatewayUID, true, &QDSettingsEditorView::addStoredChoiceRow},
        {kQDSettingsItemCommonCredentialUID, true, &QDSettingsEditorView::addStoredChoiceRow},
        {kQDSettingsItemServerListCategory, true, &QDSettingsEditorView::addGroupChoiceRow},
        {kQDSettingsItemMultiselect, true, &QDSettingsEditorView::addMultiselectRow},
        {kQDSettingsItemPrivateKey, true, &QDSettingsEditorView::addPathRows},
        {kQDSettingsItemFolderPath, true, &QDSettingsEditorView::addPathRows},
        {kQDSettingsItemSandboxFolderBookmark, true, &QDSettingsEditorView::addPathRows},
        {kQDSettingsItemHint, false, &QDSettingsEditorView::addHintRow},
        {kQDSettingsItemServerListCategories, true, &QDSettingsEditorView::addGroupsRows},
        {kQDSettingsItemSectionHint, false, &QDSettingsEditorView::addSectionHint},
        {kQDSettingsItemSectionHeader, false, nullptr},
        {kQDSettingsItemLabel, false, nullptr},
        {kQDSettingsItemForm, false, nullptr},
        {kQDSettingsItemSubmodel, false, nullptr},
        {kQDSettingsItemButton, false, nullptr},
    };
    for (const ItemRowKind& kind : kKinds)
        if (type->isEqual(kind.type)) return &kind;
    return nullptr;
}

void QDSettingsEditorView::addCheckBoxRow(const ItemRow& row) {
    auto* checkBox = new QCheckBox(row.titleText);  // the check box carries the title
    checkBox->setProperty("QDModelKey", row.key);
    checkBox->setChecked(row.sectionSettings && row.keyName && row.sectionSettings->boolForKey(row.keyName));
    checkBox->setEnabled(!row.disabled);
    connect(checkBox, &QCheckBox::stateChanged, this, &QDSettingsEditorView::checkBoxActionSlot);
    addRow(row.form, nullptr, checkBox);
    lastCheckBox_ = checkBox;
}

void QDSettingsEditorView::addMultilineRow(const ItemRow& row) {
    auto* edit = new QDTextEditWithPlaceholder();
    edit->setProperty("QDModelKey", row.key);
    edit->setProperty("QDType", QStringLiteral("QDTextEditWithPlaceholder"));
    edit->setPlaceholderText(row.placeholder);
    edit->setEnabled(!row.disabled);
    if (NString* text = ncast<NString>(row.current)) edit->setPlainText(editorQString(text));
    connect(edit, &QTextEdit::textChanged, this, &QDSettingsEditorView::textEditedMultilineSlot);
    addRow(row.form, row.title, edit);
}

void QDSettingsEditorView::addSelectRow(const ItemRow& row) {
    auto* comboBox = new QComboBox();
    comboBox->setProperty("QDModelKey", row.key);
    int chosen = 0;
    NArray* values = row.values;
    NArray* friendlyValues = row.friendlyValues;
    for (uint64_t i = 0, n = values ? values->count() : 0; i < n; ++i) {
        NObject* value = values->objectAtIndexNoRetain(i);
        NString* friendly = friendlyValues && i < friendlyValues->count()
                                ? ncast<NString>(friendlyValues->objectAtIndexNoRetain(i))
                                : nullptr;
        QString text = friendly ? editorQString(friendly) : QString();
        if (!friendly) {
            NString* valueKey = ncast<NString>(value);
            text = valueKey ? editorQString(QDSettingsTreeModel::titleForKey(valueKey).get())
                            : editorQString(value ? value->description().get() : nullptr);
        }
        comboBox->addItem(text);
        if (nisEqualObjects(value, row.current)) chosen = static_cast<int>(i);
    }
    comboBox->setCurrentIndex(values && values->count() > 0 ? chosen : -1);
    addComboBoxRow(row.form, row.title, comboBox);
}

void QDSettingsEditorView::addStoredChoiceRow(const ItemRow& row) {
    auto* comboBox = new QComboBox();
    comboBox->setProperty("QDModelKey", row.key);
    comboBox->setItemDelegate(new QDComboBoxDelegate(comboBox));
    NString* currentUID = ncast<NString>(row.current);
    int chosen = 0;
    if (row.type->isEqual(kQDSettingsItemSSHServer)) {
        sshComboBox_ = comboBox;
        chosen = fillSSHServers(comboBox, currentUID);
    } else if (row.type->isEqual(kQDSettingsItemRDGatewayUID)) {
        rdGatewayComboBox_ = comboBox;
        chosen = fillRDGateways(comboBox, currentUID);
    } else {
        credentialsComboBox_ = comboBox;
        chosen = fillCredentials(comboBox, currentUID);
    }
    comboBox->setCurrentIndex(chosen);
    addComboBoxRow(row.form, row.title, comboBox);
}

void QDSettingsEditorView::addGroupChoiceRow(const ItemRow& row) {
    auto* comboBox = new QComboBox();
    comboBox->setProperty("QDModelKey", row.key);
    comboBox->setCurrentIndex(fillGroups(comboBox, row.keyName, row.current, row.sectionSettings));
    addComboBoxRow(row.form, row.title, comboBox);
}

void QDSettingsEditorView::addMultiselectRow(const ItemRow& row) {
    auto* table = new QTableView();
    table->setCornerButtonEnabled(false);
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setDragEnabled(true);
    table->setDropIndicatorShown(true);
    table->setDragDropMode(QAbstractItemView::InternalMove);
    table->setAcceptDrops(true);
    table->setMaximumHeight(128);
    table->setEnabled(!row.disabled);
    table->setModel(new QDSettingsMultiSelectorModel(row.sectionSettings, row.keyName, table));
    table->setColumnWidth(0, 24);
    table->resizeRowsToContents();
    table->resizeColumnsToContents();
    table->setColumnWidth(0, 100500);
    connect(static_cast<QDSettingsMultiSelectorModel*>(table->model()),
            &QDSettingsMultiSelectorModel::rowsSwapped, this,
            &QDSettingsEditorView::multiSelectorRowsSwappedSlot);
    addRow(row.form, row.title, table);
}

void QDSettingsEditorView::addLineEditRow(const ItemRow& row) {
    QFormLayout* form = row.form;
    QLabel* title = row.title;
    const QString& key = row.key;
    NString* type = row.type;
    const QString& placeholder = row.placeholder;
    const bool disabled = row.disabled;
    NObject* current = row.current;
    auto* edit = new QDLineEditWithErrorSign();
    edit->setProperty("QDModelKey", key);
    edit->setProperty("QDType", QStringLiteral("QDLineEdit"));
    edit->setPlaceholderText(placeholder);
    edit->setEnabled(!disabled);
    QWidget* field = edit;
    if (type->isEqual(kQDSettingsItemString)) {
        edit->setMaxLength(kQDStringFieldMaxLength);
        if (NString* text = ncast<NString>(current)) edit->setText(editorQString(text));
    } else if (type->isEqual(kQDSettingsItemPassword)) {
        edit->setEchoMode(QLineEdit::Password);
        if (NString* text = ncast<NString>(current)) edit->setText(editorQString(text));
        field = new QWidget();
        auto* layout = new QHBoxLayout(field);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(edit);
    } else if (NNumber* number = ncast<NNumber>(current)) {
        edit->setText(QString::number(number->intValue()));
    }
    // A typed character and its removal settle the line edit's text state before it is shown.
    QKeyEvent zero(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, QStringLiteral("0"));
    QApplication::sendEvent(edit, &zero);
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString());
    QApplication::sendEvent(edit, &backspace);
    connect(edit, &QLineEdit::textEdited, this, &QDSettingsEditorView::textEditedSlot);
    validatedWidgets_.append(edit);
    addRow(form, title, field);
}

void QDSettingsEditorView::addComboBoxRow(QFormLayout* form, QLabel* title, QComboBox* comboBox) {
    connect(comboBox, QOverload<int>::of(&QComboBox::highlighted), this,
            &QDSettingsEditorView::selectorItemHighlightedSlot);
    connect(comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QDSettingsEditorView::selectorActionSlot);
    addRow(form, title, comboBox);
}

void QDSettingsEditorView::addPathRows(const ItemRow& row) {
    QFormLayout* form = row.form;
    QLabel* title = row.title;
    const QString& key = row.key;
    NString* type = row.type;
    NObject* current = row.current;
    const bool keyFile = type->isEqual(kQDSettingsItemPrivateKey);
    auto* button = new QPushButton(keyFile ? nlocalizeQString("Select", kQDFileSelectorComment)
                                           : nlocalizeQString("Select", kQDRedirectionComment));
    button->setProperty("QDModelKey", key);
    if (keyFile) {
        connect(button, &QPushButton::clicked, this, &QDSettingsEditorView::fileSelectorActionSlot);
    } else if (type->isEqual(kQDSettingsItemFolderPath)) {
        connect(button, &QPushButton::clicked, this, &QDSettingsEditorView::folderSelectorActionSlot);
    } else {
        connect(button, &QPushButton::clicked, this, &QDSettingsEditorView::sandboxFolderSelectorActionSlot);
    }
    addRow(form, title, button);

    QString path;
    if (keyFile) {
        NString* text = ncast<NString>(current);
        path =
            text ? editorQString(text) : nlocalizeQString("Keyfile is not selected.", kQDFileSelectorComment);
    } else if (type->isEqual(kQDSettingsItemFolderPath)) {
        NString* text = ncast<NString>(current);
        path =
            text ? editorQString(text) : nlocalizeQString("Folder is not selected.", kQDRedirectionComment);
    } else if (NData* bookmark = ncast<NData>(current)) {
        NRef<NString> resolved;
        NRef<NFileManager> files = NFileManager::defaultManager();
        NResult status = files ? files->pathForBookmark(bookmark, &resolved) : NResult(NResultFail);
        if (status.code() >= 0 && resolved) {
            path = editorQString(resolved.get());
        } else {
            nlog(kQDSettingsEditorViewTag, this, kNLogLevelDebug, "sandbox bookmark url request failed.");
            path = nlocalizeQString("The sandbox bookmark became invalid.", kQDRedirectionComment);
        }
    } else {
        path = nlocalizeQString("Folder is not selected.", kQDRedirectionComment);
    }
    auto* container = new QWidget();
    auto* layout = new QHBoxLayout(container);
    layout->setSpacing(5);
    layout->addStretch();
    layout->addWidget(new QLabel(path));
    auto* mark = new QLabel();
    mark->setProperty("QDModelKey", key);
    mark->setProperty("QDType", QStringLiteral("QDLabel"));
    layout->addWidget(mark);
    validatedWidgets_.append(mark);
    addRow(form, makeSpacer(), container);
}

void QDSettingsEditorView::addHintRow(const ItemRow& row) {
    QFormLayout* form = row.form;
    const QString& text = row.titleText;
    auto* container = new QWidget();
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* hint = new QLabel(text);
    hint->setWordWrap(true);
    if (lastItemType_ && lastItemType_->isEqual(kQDSettingsItemBool) && lastCheckBox_) {
        QStyleOptionButton option;
        option.initFrom(lastCheckBox_);
        QStyle* style = lastCheckBox_->style();
        const int indent =
            style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, lastCheckBox_).width() +
            style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, lastCheckBox_) - 1;
        hint->setIndent(indent);
    }
    layout->addWidget(hint);
    addRow(form, makeSpacer(), container);
}

void QDSettingsEditorView::addGroupsRows(const ItemRow& row) {
    QFormLayout* form = row.form;
    QLabel* title = row.title;
    const QString& key = row.key;
    NObject* current = row.current;
    NRef<NArray> names = chosenGroups_;
    if (!names) {
        NArray* uids = ncast<NArray>(current);
        NRef<QDServerList> list = QDServerList::shared();
        if (uids && list) names = list->categoryNames(uids);
    }
    QStringList shown;
    for (uint64_t i = 0, n = names ? names->count() : 0; i < n; ++i) {
        if (NString* name = ncast<NString>(names->objectAtIndexNoRetain(i)))
            shown.append(editorQString(name));
    }
    const QString text = shown.join(QStringLiteral(", "));
    auto* button = new QPushButton(nlocalizeQString("Edit...", kQDRedirectionComment));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setProperty("QDModelKey", key);
    button->setProperty("QDCategories", shown.isEmpty() ? QVariant() : QVariant(shown));
    connect(button, &QPushButton::clicked, this, &QDSettingsEditorView::categoriesEditActionSlot);
    if (text.isEmpty()) {
        addRow(form, title, button);
        return;
    }
    auto* container = new QWidget();
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QDLabelWithTextCutting(text);
    label->setUsesParentWidth(true);
    label->setSizePolicy(QSizePolicy::Expanding, label->sizePolicy().verticalPolicy());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label, 1);
    addRow(form, title, container);
    addRow(form, makeSpacer(), button);
}

void QDSettingsEditorView::addSectionHint(const ItemRow& itemRow) {
    NDictionary* item = itemRow.item;
    auto* row = new QHBoxLayout();
    static_cast<QBoxLayout*>(itemRow.headerWidget->layout())->addLayout(row);
    NString* iconID = ncast<NString>(item->objectForKeyNoRetain(kQDSettingsItemSectionIconID));
    if (iconID) {
        const double ratio = qdDevicePixelRatio();
        const int side = static_cast<int>(32 * ratio);
        QPixmap pixmap = sectionIcon(editorQString(iconID)).pixmap(side, side);
        if (!pixmap.isNull()) {
            pixmap = pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(ratio);
        }
        auto* icon = new QLabel();
        icon->setFixedSize(32, 32);
        icon->setPixmap(pixmap);
        row->addWidget(icon);
        row->addSpacing(10);
    } else {
        auto* placeholder = new QWidget();
        placeholder->setFixedHeight(32);
        row->addWidget(placeholder);
    }
    NString* text = ncast<NString>(item->objectForKeyNoRetain(kQDSettingsItemValue));
    auto* label = new QLabel(editorQString(text));
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
    label->setMargin(0);
    row->addWidget(label);
}

// ---- stored-list and group choices ----

int QDSettingsEditorView::fillSSHServers(QComboBox* comboBox, NString* current) {
    return fillStoredChoice(comboBox, current,
                            {"filling SSH combobox.", "Edit SSH tunnels...", &QDServerStorage::sshServers});
}

int QDSettingsEditorView::fillRDGateways(QComboBox* comboBox, NString* current) {
    return fillStoredChoice(comboBox, current,
                            {"filling RDG combobox.", "Edit RD gateways...", &QDServerStorage::rdGateways});
}

int QDSettingsEditorView::fillCredentials(QComboBox* comboBox, NString* current) {
    return fillStoredChoice(
        comboBox, current,
        {"filling credentials combobox.", "Edit credentials...", &QDServerStorage::commonCredentials});
}

int QDSettingsEditorView::fillStoredChoice(QComboBox* comboBox, NString* current,
                                           const StoredChoice& choice) {
    nlog(kQDSettingsEditorViewTag, this, kNLogLevelDebug, "%s", choice.logLine);
    comboBox->clear();
    comboBox->addItem(nlocalizeQString("None", kQDComboBoxComment));
    comboBox->insertSeparator(comboBox->count());
    NRef<QDServerStorage> storage = editorStorage();
    NRef<NMutableArray> list = storage ? ((*storage).*(choice.list))() : NRef<NMutableArray>();
    int result = 0;
    const uint64_t count = list ? list->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NObject* item = list->objectAtIndexNoRetain(i);
        NRef<NString> title;
        if (QDGatewaySettings* gateway = ncast<QDGatewaySettings>(item)) {
            title = gateway->displayTitle();
        } else if (QDCommonCredential* credential = ncast<QDCommonCredential>(item)) {
            title = credential->name();
        }
        comboBox->addItem(editorQString(title.get()));
        NRef<NString> uid = storedItemUID(item);
        if (uid && current && uid->isEqual(current)) result = static_cast<int>(i) + 2;
    }
    if (!storedListPageOpener()) return result;  // nothing could open the list's page
    if (count > 0) comboBox->insertSeparator(comboBox->count());
    comboBox->addItem(nlocalizeQString(choice.editEntry, kQDComboBoxComment));
    return result;
}

int QDSettingsEditorView::fillGroups(QComboBox* comboBox, NString* key, NObject* current,
                                     QDSettingsModel* sectionSettings) {
    NRef<QDServerList> list = QDServerList::shared();
    NRef<NMutableArray> scanners = list ? list->scanners() : NRef<NMutableArray>();
    NRef<NObject> wanted(current);
    bool preselected = false;
    if (isNew_ && list) {
        NRef<QDMainWindowController> mainWindow = QDMainWindowController::shared();
        NRef<NString> selectedUID = mainWindow ? mainWindow->selectedScannerUID() : NRef<NString>();
        NRef<QDNetScanner> scanner =
            selectedUID ? list->scannerWithUID(selectedUID.get()) : NRef<QDNetScanner>();
        if (ncast<QDNetScannerStored>(scanner.get()) && !nisEqualObjects(selectedUID.get(), current)) {
            wanted = NRef<NObject>(selectedUID.get());
            preselected = true;
        }
    }
    int chosen = 0;
    for (uint64_t i = 0, n = scanners ? scanners->count() : 0; i < n; ++i) {
        QDNetScannerStored* group = ncast<QDNetScannerStored>(scanners->objectAtIndexNoRetain(i));
        if (!group) continue;
        comboBox->addItem(editorQString(group->categoryName().get()));
        NRef<NString> uid = group->uid();
        if (uid && wanted && uid->isEqual(wanted.get())) chosen = comboBox->count() - 1;
    }
    if (preselected && sectionSettings && key && chosen >= 0 &&
        static_cast<uint64_t>(chosen) < scanners->count()) {
        // The group the main window shows becomes the new computer's group.
        QDNetScannerStored* group =
            ncast<QDNetScannerStored>(scanners->objectAtIndexNoRetain(static_cast<uint64_t>(chosen)));
        NRef<NString> uid = group ? group->uid() : NRef<NString>();
        nlog(kQDSettingsEditorViewTag, this, kNLogLevelDebug, "setting %N to %N (selectedIndex %d).", key,
             uid.get(), chosen);
        (void)sectionSettings->setObjectForKey(uid.get(), key);  // the settings keep their own status
    }
    return chosen;
}

// ---- validity and stored lists ----

void QDSettingsEditorView::updateValidity() {
    NRef<NMutableArray> errors = settings_ ? settings_->validate() : NRef<NMutableArray>();
    for (const QPointer<QWidget>& widget : validatedWidgets_) {
        if (!widget) continue;
        const QString type = widget->property("QDType").toString();
        if (type == QLatin1String("QDLineEdit")) {
            if (auto* edit = qobject_cast<QDLineEditWithErrorSign*>(widget.data())) edit->hideErrorSign();
        } else if (type == QLatin1String("QDLabel")) {
            if (auto* label = qobject_cast<QLabel*>(widget.data())) label->setPixmap(QPixmap());
        }
    }
    const bool valid = (!errors || errors->count() == 0) && unreadableIntegerKeys_.isEmpty();
    for (const QPointer<QWidget>& widget : validatedWidgets_) {
        if (!widget || !unreadableIntegerKeys_.contains(widget->property("QDModelKey").toString())) continue;
        if (auto* edit = qobject_cast<QDLineEditWithErrorSign*>(widget.data())) edit->showErrorSign();
    }
    for (uint64_t i = 0, n = errors ? errors->count() : 0; i < n; ++i) {
        auto* error = ncast<QDSettingsModelValidateError>(errors->objectAtIndexNoRetain(i));
        if (!error) continue;
        const QString key = editorQString(error->key().get());
        for (const QPointer<QWidget>& widget : validatedWidgets_) {
            if (!widget || widget->property("QDModelKey").toString() != key) continue;
            const QString type = widget->property("QDType").toString();
            if (type == QLatin1String("QDLineEdit")) {
                if (auto* edit = qobject_cast<QDLineEditWithErrorSign*>(widget.data())) edit->showErrorSign();
            } else if (type == QLatin1String("QDLabel")) {
                if (auto* label = qobject_cast<QLabel*>(widget.data())) label->setPixmap(errorPixmap_);
            }
        }
    }
    emit validityChanged(valid);
}

void QDSettingsEditorView::storedListsChanged() {
    NRef<QDServerStorage> storage = editorStorage();
    struct Check {
        NString* key;
        NRef<NMutableArray> list;
    };
    const Check checks[] = {
        {kQDEditorKeyRDGatewayUID, storage ? storage->rdGateways() : NRef<NMutableArray>()},
        {kQDEditorKeySSHTunnelUID, storage ? storage->sshServers() : NRef<NMutableArray>()},
        {kQDEditorKeyCommonCredentialUID, storage ? storage->commonCredentials() : NRef<NMutableArray>()},
    };
    for (const Check& check : checks) {
        NRef<NObject> uid = settings_ ? settings_->objectForKey(check.key) : NRef<NObject>();
        if (uid && !storedListHoldsUID(check.list.get(), uid.get())) {
            nlog(kQDSettingsEditorViewTag, this, kNLogLevelDebug, "dropping the removed %N [%N].", check.key,
                 uid.get());
            (void)settings_->setObjectForKey(nullptr, check.key);  // the settings keep their own status
        }
    }
    reload();
}

// ---- the listener ----

// Beside the view it forwards to, so that the delegates need not know the view.
void QDSettingsEditorViewCallbackListener::tunnelListChanged(NRef<NNotification>) {
    if (view_) view_->storedListsChanged();
}

// ---- events ----

bool QDSettingsEditorView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::Resize || type == QEvent::WindowDeactivate ||
         type == QEvent::NonClientAreaMouseButtonPress) &&
        highlightedComboBox_) {
        highlightedComboBox_->hidePopup();
    }
    return QWidget::eventFilter(watched, event);
}

void QDSettingsEditorView::resizeEvent(QResizeEvent*) {
    emit sizeChanged();
}

#undef kQDEditorKeyRDGatewayUID
#undef kQDEditorKeySSHTunnelUID
#undef kQDEditorKeyCommonCredentialUID
