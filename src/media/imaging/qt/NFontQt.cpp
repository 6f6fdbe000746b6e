#include "media/imaging/qt/NFontQt.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QRawFont>
#include <cmath>

#include "foundation/NClassFactory.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"

namespace {

constexpr char kNFontQtTag[] = "NFontQt";
// The x-height as a share of the ascent.
constexpr float kXHeightOfAscent = 0.7f;

}  // namespace

// ---- NFontQtHelper ----

bool NFontQtHelper::fontDatabaseAvailable() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

NFontQtHelper::NFontQtHelper() {
    if (fontDatabaseAvailable()) {
        // The general font names a family (often a generic one such as "Sans Serif"); what it
        // resolves to is the real family that text is drawn with.
        QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        QString family = QFontInfo(general).family();
        if (!family.isEmpty()) family_ = NStringQt::stringWithQString(std::move(family));
    }
    if (!family_) {
        nlog(kNFontQtTag, this, kNLogLevelDebug, "no font database, default family [%s].", kFallbackFamily);
        family_ = NString::stringWithUTF8String(kFallbackFamily);
    }
}

void* NFontQtHelper::cast(const char* token) {
    N_CAST_AS(NFontQtHelper)
    return NObject::cast(token);
}

// ---- NFontQt ----

void* NFontQt::cast(const char* token) {
    N_CAST_AS(NFontQt)
    return NFont::cast(token);
}

NRef<NString> NFontQt::defaultFamilyName() {
    NRef<NFontQtHelper> helper = NClassFactory::shared()->singletonAs<NFontQtHelper>(NFontQtHelper::kClass);
    return helper ? helper->defaultFamilyName()
                  : NString::stringWithUTF8String(NFontQtHelper::kFallbackFamily);
}

NRef<NString> NFontQt::boldFamilyName() {
    // The bold system font differs only by its style.
    return defaultFamilyName();
}

NResult NFontQt::initWithFamily(NString* family, float size, int32_t style, bool fixedPitch) {
    if (!family || family->length() == 0) return NResultFail;
    if (!std::isfinite(size) || size <= 0) return NResultFail;
    if (!NFontQtHelper::fontDatabaseAvailable()) {
        nlog(kNFontQtTag, this, kNLogLevelDebug, "no font database for [%N].", family);
        return NResultFail;
    }
    QString name = NStringQt::toQString(family);
    if (!QFontDatabase().hasFamily(name)) {
        nlog(kNFontQtTag, this, kNLogLevelDebug, "no font family [%N].", family);
        return NResultFail;
    }
    setPointSize(size);
    setFamilyName(family);
    setStyle(style);
    setFixedPitch(false, 0, 0);
    (void)fixedPitch;  // the font is chosen by family alone

    font_ = QFont(name);
    font_.setPixelSize(std::max(1, int(std::lround(size))));
    font_.setBold(style == NFontStyleBold || style == NFontStyleBoldItalic);
    font_.setItalic(style == NFontStyleItalic || style == NFontStyleBoldItalic);

    // The design metrics scaled to the exact size, not those of the rounded pixel size.
    QRawFont raw = QRawFont::fromFont(font_);
    if (raw.isValid()) {
        raw.setPixelSize(double(size));
        ascent_ = float(raw.ascent());
        descent_ = float(raw.descent());
    }
    xHeight_ = kXHeightOfAscent * ascent_;
    return NResultOK;
}
