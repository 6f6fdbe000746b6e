// The section list (group rows never selected, arrow keys stepping over them, moves that find no
// section), the section and combo-box painting, and the ordered multiple-choice list model with its
// row moves by drag and drop.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDataStream>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <memory>

#include "EditorTestSupport.h"
#include "ui/settings/QDSettingsEditorDelegates.h"
#include "ui/settings/QDSettingsTreeModel.h"

namespace settingsdelegatestests {

using namespace editortest;

// A section list over a form of the test's own, shown, every row expanded.
class SectionList {
public:
    explicit SectionList(std::initializer_list<NRef<NMutableDictionary>> elements)
        : settings_(nnew<ScriptedSettings>()) {
        for (const NRef<NMutableDictionary>& element : elements) settings_->form()->addObject(element.get());
        view_.setStyle(&style_);
        view_.setHeaderHidden(true);
        view_.setItemDelegate(new QDSettingsSectionDelegate(&view_));
        model_ = new QDSettingsTreeModel(&view_);
        model_->setSettings(settings_.get());
        view_.setModel(model_);
        view_.expandAll();
        view_.resize(170, 400);
        view_.show();
    }
    QDSettingsSectionListView& view() { return view_; }
    QDSettingsTreeModel* model() { return model_; }
    QModelIndex row(const QString& text) {
        for (const QModelIndex& index : model_->collectIndexes())
            if (index.data().toString() == text) return index;
        return QModelIndex();
    }
    void select(const QString& text) { view_.setCurrentIndex(row(text)); }
    std::string selected() {
        QModelIndexList indexes = view_.selectionModel()->selectedIndexes();
        return indexes.size() == 1 ? title(indexes.first())
                                   : std::string("<") + std::to_string(indexes.size()) + ">";
    }

private:
    NRef<ScriptedSettings> settings_;
    QDSettingsSectionListStyle style_;
    QDSettingsSectionListView view_;
    QDSettingsTreeModel* model_;
};

TEST(SettingsSectionList, ArrowKeysStepOverGroupRowsWhichAreNeverSelected) {
    SectionList list({header("Connection", 0), field("string", "name"), header("RDP", 0),
                      header("Authentication", 1), field("string", "user"), header("Gateway", 1),
                      field("string", "host"), header("Notes", 0), field("string", "notes")});
    list.select("Authentication");
    EXPECT_EQ(list.selected(), "Authentication");
    QTest::keyClick(&list.view(), Qt::Key_Up);
    EXPECT_EQ(list.selected(), "Connection");
    QTest::keyClick(&list.view(), Qt::Key_Down);
    EXPECT_EQ(list.selected(), "Authentication");
    QTest::keyClick(&list.view(), Qt::Key_Down);
    QTest::keyClick(&list.view(), Qt::Key_Down);
    EXPECT_EQ(list.selected(), "Notes");
    // A click on the group row selects nothing new.
    list.view().setCurrentIndex(list.row("RDP"));
    EXPECT_EQ(list.selected(), "Notes");
    EXPECT_EQ(list.view().selectionCommand(list.row("RDP")), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(list.view().selectionCommand(QModelIndex()), QItemSelectionModel::NoUpdate);
}

TEST(SettingsSectionList, AMoveWithOnlyGroupRowsAheadKeepsTheSection) {
    // A group row first and a section without items last: up from the first section and down from the
    // last one find no section to go to.
    SectionList list({header("RDP", 0), header("Authentication", 1), field("string", "user"),
                      header("Gateway", 1), field("string", "host"), header("Empty", 0)});
    list.select("Authentication");
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Home, Qt::Key_PageUp}) {
        QTest::keyClick(&list.view(), key);
        EXPECT_EQ(list.selected(), "Authentication") << key;
        EXPECT_EQ(title(list.view().currentIndex()), "Authentication") << key;
    }
    QTest::keyClick(&list.view(), Qt::Key_Down);
    EXPECT_EQ(list.selected(), "Gateway");
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_End, Qt::Key_PageDown}) {
        QTest::keyClick(&list.view(), key);
        EXPECT_EQ(list.selected(), "Gateway") << key;
        EXPECT_EQ(title(list.view().currentIndex()), "Gateway") << key;
    }
}

TEST(SettingsSectionList, TheStyleLetsKeyboardMovesSelect) {
    QDSettingsSectionListStyle style;
    EXPECT_EQ(style.styleHint(QStyle::SH_ItemView_MovementWithoutUpdatingSelection), 0);
    QStyle* base = QApplication::style();
    EXPECT_EQ(style.styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick),
              base->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick));
}

// ---- painting ----

QColor pixelAt(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}

// Whether some pixel in the columns [from, to) of the row image differs from the fill colour.
bool inkIn(const QImage& image, int from, int to, QColor fill) {
    for (int x = from; x < to; ++x)
        for (int y = 0; y < image.height(); ++y)
            if (QColor(image.pixel(x, y)) != fill) return true;
    return false;
}

int firstInkColumn(const QImage& image, QColor fill) {
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (QColor(image.pixel(x, y)) != fill) return x;
    return -1;
}

QImage paintRow(QDSettingsTreeModel* model, const QModelIndex& index, bool selected) {
    QDSettingsSectionDelegate delegate;
    QImage image(170, 22, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 170, 22);
    option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
    delegate.paint(&painter, option, index);
    painter.end();
    (void)model;
    return image;
}

TEST(SettingsSectionDelegate, SectionRowsGroupRowsIconsAndSizes) {
    SectionList list({header("RDP", 0), header("Gateway", 1, "rdg"), field("string", "host"),
                      header("Odd", 1, "no-such-icon"), field("string", "odd"), header("Plain", 1),
                      field("string", "plain")});
    QDSettingsSectionDelegate delegate;
    QStyleOptionViewItem option;
    EXPECT_EQ(delegate.sizeHint(option, list.row("RDP")), QSize(-1, 20));
    EXPECT_EQ(delegate.sizeHint(option, list.row("Gateway")), QSize(-1, 22));
    for (const char* id :
         {"authentication", "computer", "rdg", "performance", "settings", "startup", "ssh"}) {
        EXPECT_FALSE(delegate.sectionIcon(QLatin1String(id), false).isNull()) << id;
        EXPECT_FALSE(delegate.sectionIcon(QLatin1String(id), true).isNull()) << id;
    }

    const QColor plain(QStringLiteral("#f4f4f4"));
    QImage group = paintRow(list.model(), list.row("RDP"), false);
    EXPECT_EQ(pixelAt(group, 2, 2), QColor(QStringLiteral("#eaeaea")));
    QImage selected = paintRow(list.model(), list.row("Gateway"), true);
    EXPECT_EQ(pixelAt(selected, 2, 2), QColor(QStringLiteral("#1d77bc")));

    // The icon sits at x 8 to 20 and the text starts 16 pixels after it; an unknown icon id shows no
    // icon and starts the text at 16; no icon id at 28, as after a 12-pixel icon.
    QImage withIcon = paintRow(list.model(), list.row("Gateway"), false);
    EXPECT_EQ(pixelAt(withIcon, 2, 2), plain);
    EXPECT_TRUE(inkIn(withIcon, 8, 20, plain));
    EXPECT_FALSE(inkIn(withIcon, 20, 28, plain));
    EXPECT_GE(firstInkColumn(withIcon, plain), 8);
    QImage unknown = paintRow(list.model(), list.row("Odd"), false);
    EXPECT_FALSE(inkIn(unknown, 0, 16, plain));
    EXPECT_TRUE(inkIn(unknown, 16, 24, plain));
    QImage noIcon = paintRow(list.model(), list.row("Plain"), false);
    EXPECT_FALSE(inkIn(noIcon, 0, 28, plain));
    EXPECT_TRUE(inkIn(noIcon, 28, 36, plain));
}

TEST(SettingsComboBoxDelegate, SeparatorRowsGetALineOverTheRowPainting) {
    QComboBox comboBox;
    comboBox.addItem(QString());
    comboBox.insertSeparator(1);
    comboBox.addItem(QString());
    auto* delegate = new QDComboBoxDelegate(&comboBox);
    EXPECT_EQ(delegate->parent(), &comboBox);
    auto paint = [&](int row) {
        QImage image(120, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 120, 20);
        option.state = QStyle::State_Enabled;
        option.palette = comboBox.palette();
        delegate->paint(&painter, option, comboBox.model()->index(row, 0));
        return image;
    };
    EXPECT_EQ(comboBox.model()->index(1, 0).data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("separator"));
    QImage normal = paint(0);
    QImage separator = paint(1);
    EXPECT_NE(normal, separator);
    EXPECT_EQ(normal, paint(2));
}

// ---- the ordered multiple-choice list ----

NRef<NMutableArray> entries(const std::vector<std::pair<const char*, bool>>& values) {
    NRef<NMutableArray> list = NMutableArray::array();
    for (const auto& value : values) {
        NRef<NString> name = nstr(value.first);
        NRef<NNumber> on = NNumber::numberWithBool(value.second);
        MObject* pair[] = {name.get(), on.get()};
        list->addObject(NArray::arrayWithObjectsCount(pair, 2).get());
    }
    return list;
}

std::vector<std::string> names(QDSettingsMultiSelectorModel& model) {
    std::vector<std::string> result;
    for (int row = 0; row < model.rowCount(); ++row)
        result.push_back(model.index(row, 0).data().toString().toStdString());
    return result;
}

std::unique_ptr<QMimeData> rowPayload(QDSettingsMultiSelectorModel& model, int row) {
    return std::unique_ptr<QMimeData>(model.mimeData({model.index(row, 0)}));
}

TEST(SettingsMultiSelectorModel, ReadsAndFlipsTheEntriesOfTheKey) {
    NRef<ScriptedSettings> settings = nnew<ScriptedSettings>();
    settings->set("generic.preferredEncodings", entries({{"tight", true}, {"zrle", false}}).get());
    QDSettingsMultiSelectorModel model(settings.get(), NSTR("generic.preferredEncodings"));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 1);
    EXPECT_EQ(names(model), (std::vector<std::string>{"tight", "zrle"}));
    EXPECT_EQ(model.index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model.index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_FALSE(model.index(0, 0).data(Qt::ToolTipRole).isValid());
    EXPECT_EQ(int(model.flags(model.index(0, 0))), 61);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole), QVariant(0));
    EXPECT_EQ(model.mimeTypes(), QStringList{QStringLiteral("application/com.vostrel.quendal")});

    // Whatever the view offers, a click flips the flag; the name stays.
    EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(model.index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(names(model), (std::vector<std::string>{"tight", "zrle"}));
    EXPECT_FALSE(model.setData(QModelIndex(), Qt::Checked, Qt::CheckStateRole));

    // The settings hold the change: the model keeps no copy.
    NRef<NArray> stored = ncast<NArray>(settings->objectForKey(NSTR("generic.preferredEncodings")));
    ASSERT_TRUE(stored);
    NArray* first = ncast<NArray>(stored->objectAtIndexNoRetain(0));
    EXPECT_TRUE(ncast<NNumber>(first->objectAtIndexNoRetain(1))->boolValue());

    QDSettingsMultiSelectorModel missing(settings.get(), NSTR("no.such.key"));
    EXPECT_EQ(missing.rowCount(), 0);
}

TEST(SettingsMultiSelectorModel, TheDragPayloadIsTheRowAsABigEndianInteger) {
    NRef<ScriptedSettings> settings = nnew<ScriptedSettings>();
    settings->set("k", entries({{"W", true}, {"X", true}, {"Y", false}}).get());
    QDSettingsMultiSelectorModel model(settings.get(), NSTR("k"));
    std::unique_ptr<QMimeData> data = rowPayload(model, 2);
    EXPECT_EQ(data->data(QStringLiteral("application/com.vostrel.quendal")),
              QByteArray("\x00\x00\x00\x02", 4));
    std::unique_ptr<QMimeData> none(model.mimeData({QModelIndex()}));
    EXPECT_TRUE(none->hasFormat(QStringLiteral("application/com.vostrel.quendal")));
    EXPECT_TRUE(none->data(QStringLiteral("application/com.vostrel.quendal")).isEmpty());
}

struct DropCase {
    const char* name;
    QByteArray payload;  // empty: none
    int target;          // -1: between rows (an invalid parent)
    std::vector<std::string> after;
    int srcRow, dstRow;  // -1: no signal
};

QByteArray rowBytes(qint32 row) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << row;
    return bytes;
}

TEST(SettingsMultiSelectorModel, DroppingARowOnAnotherMovesIt) {
    const std::vector<DropCase> cases = {
        {"down onto Y", rowBytes(0), 2, {"X", "Y", "W", "Z"}, 0, 3},
        {"up onto X", rowBytes(3), 1, {"W", "Z", "X", "Y"}, 4, 1},
        {"onto itself", rowBytes(1), 1, {"W", "X", "Y", "Z"}, 1, 1},
        {"no payload", QByteArray(), 2, {"W", "X", "Y", "Z"}, -1, -1},
        {"between rows", rowBytes(0), -1, {"W", "X", "Y", "Z"}, -1, -1},
        {"a row the list lacks", rowBytes(9), 1, {"W", "X", "Y", "Z"}, -1, -1},
        {"a negative row", rowBytes(-3), 1, {"W", "X", "Y", "Z"}, -1, -1},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<ScriptedSettings> settings = nnew<ScriptedSettings>();
        settings->set("k", entries({{"W", true}, {"X", false}, {"Y", true}, {"Z", false}}).get());
        QDSettingsMultiSelectorModel model(settings.get(), NSTR("k"));
        std::vector<std::pair<int, int>> signals_;
        QObject::connect(&model, &QDSettingsMultiSelectorModel::rowsSwapped,
                         [&](int src, int dst, QModelIndex) { signals_.emplace_back(src, dst); });
        QMimeData data;
        data.setData(QStringLiteral("application/com.vostrel.quendal"), c.payload);
        QModelIndex parent = c.target >= 0 ? model.index(c.target, 0) : QModelIndex();
        EXPECT_TRUE(model.dropMimeData(&data, Qt::MoveAction, -1, -1, parent));
        EXPECT_EQ(names(model), c.after);
        if (c.srcRow >= 0) {
            EXPECT_EQ(signals_, (std::vector<std::pair<int, int>>{{c.srcRow, c.dstRow}}));
        } else {
            EXPECT_TRUE(signals_.empty());
        }
    }
}

TEST(SettingsMultiSelectorModel, ADropOfAnotherKindIsNotTaken) {
    NRef<ScriptedSettings> settings = nnew<ScriptedSettings>();
    settings->set("k", entries({{"W", true}, {"X", false}}).get());
    QDSettingsMultiSelectorModel model(settings.get(), NSTR("k"));
    QMimeData text;
    text.setText(QStringLiteral("0"));
    EXPECT_FALSE(model.dropMimeData(&text, Qt::MoveAction, -1, -1, model.index(1, 0)));
    EXPECT_EQ(names(model), (std::vector<std::string>{"W", "X"}));
}

}  // namespace settingsdelegatestests
