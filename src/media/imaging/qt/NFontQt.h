// Fonts over Qt: `NFontQt` is this system's "NFont" implementation; it carries the QFont that a Qt
// drawing backend draws and measures text with, and reads its metrics from the font's design
// metrics at the requested size. `NFontQtHelper` (a class-factory singleton) knows the default family:
// the family that the system font database's general font resolves to.
//
// Fonts need Qt's font database, that is a QGuiApplication: without one no font can be made
// (initWithFamily fails with NResultFail) and the default family is the fallback below.
#pragma once

#include <QFont>

#include "media/imaging/NFont.h"

class NFontQt : public NFont {
    N_OBJECT(NFontQt)

public:
    NFontQt() = default;

    void* cast(const char* token) override;

    // Fails with NResultFail for a missing or empty family, a family the font database does not have,
    // a size that is not a positive finite number, or when there is no font database. The
    // fixed-pitch flag is kept but not used to choose the font.
    NResult initWithFamily(NString* family, float size, int32_t style, bool fixedPitch) override;
    NRef<NString> defaultFamilyName() override;
    NRef<NString> boldFamilyName() override;
    float descent() override { return descent_; }
    float ascent() override { return ascent_; }
    float xHeight() override { return xHeight_; }

    // The Qt font, sized in pixels (rounded to whole pixels; the metrics above are exact).
    const QFont& qfont() const { return font_; }

private:
    QFont font_;
    float descent_ = 0;
    float ascent_ = 0;
    float xHeight_ = 0;
};

class NFontQtHelper : public NObject {
    N_OBJECT(NFontQtHelper)

public:
    // The family used when the font database cannot be asked.
    static constexpr char kFallbackFamily[] = "DejaVu Sans";

    NFontQtHelper();

    void* cast(const char* token) override;

    NRef<NString> defaultFamilyName() { return family_; }

    // True when Qt's font database can be used (there is a QGuiApplication).
    static bool fontDatabaseAvailable();

private:
    NRef<NString> family_;
};
