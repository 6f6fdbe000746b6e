// Fonts over Qt: `NFontQt` is this system's "NFont" implementation; it carries the QFont that a Qt
// drawing backend draws and measures text with, and reads its metrics from the font's design
// metrics at the requested size. `NFontQtHelper` (a class-factory singleton) knows the default family:
// the family that the system font database's general font resolves to. It also remembers what the
// font database answered about families and metrics: the overlays of a viewer make a few dozen fonts
// of three or four kinds, and each question goes through fontconfig's matching.
//
// Fonts need Qt's font database, that is a QGuiApplication: without one no font can be made
// (initWithFamily fails with NResultFail) and the default family is the fallback below.
#pragma once

#include <QFont>
#include <QHash>
#include <QSet>
#include <QString>
#include <mutex>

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
    // Read from the font when first asked for: a font made for a label that is never shown never
    // loads its font engine.
    float descent() override;
    float ascent() override;
    float xHeight() override;

    // The Qt font, sized in pixels (rounded to whole pixels; the metrics above are exact).
    const QFont& qfont() const { return font_; }

private:
    void readMetrics();

    QFont font_;
    float size_ = 0;  // the exact size asked for
    std::once_flag metricsRead_;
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

    // Whether the font database has the family. A family found is remembered; one not found is asked
    // again next time (an application font may add it).
    bool hasFamily(const QString& family);

    // The design metrics of the font scaled to an exact pixel size; read once per font and size.
    struct Metrics {
        bool valid = false;
        float ascent = 0;
        float descent = 0;
    };
    Metrics metricsOf(const QFont& font, float pixelSize);

private:
    NRef<NString> family_;
    std::mutex lock_;  // guards the two below: fonts are made on any thread
    QSet<QString> families_;
    QHash<QString, Metrics> metrics_;  // by the font's key and the exact size
};
