// The date formatter through Qt Core. Without a pattern it writes a date in the user's short date and
// time formats (Qt's system locale). A pattern uses the picture letters of the date and time formats:
// d dd (day), ddd dddd (weekday names), M MM (month), MMM MMMM (month names), y yy (two-digit year),
// yyyy (year), g gg (era, written as nothing); h hh (12-hour), H HH (24-hour), m mm, s ss, t tt (the
// first letter or all of the AM/PM marker); text in single quotes ('' for a quote) and any other
// character are written as they are. Dates are written in local time.
#pragma once

#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"

class NDateFormatterQt : public NDateFormatter {
    N_OBJECT(NDateFormatterQt)
public:
    NDateFormatterQt() = default;
    void* cast(const char* token) override;

    // Stores the pattern with every "Y" made a "y"; null goes back to the default style.
    void setDateFormat(NString* pattern) override;
    // The date's text, retained; null for a null date.
    NRef<NString> stringFromDate(NDate* date) override;
    // With false, the time letters of a pattern are written as they are (on by default).
    void setFormatsTime(bool formatsTime) { formatsTime_ = formatsTime; }
    bool formatsTime() const { return formatsTime_; }

protected:
    ~NDateFormatterQt() override = default;

private:
    NRef<NString> pattern_;
    bool formatsTime_ = true;
};
