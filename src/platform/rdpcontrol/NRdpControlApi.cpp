#include "platform/rdpcontrol/NRdpControlApi.h"

#include <cstring>

const NComGUID kNRdpControlClassId = {
    0x7cacbd7b, 0x0d99, 0x468f, {0xac, 0x33, 0x22, 0xe4, 0x95, 0xc0, 0xaf, 0xe5}};

namespace {
// Our own identifiers for the control's interfaces: no caller spells them out, they are known only
// inside this program.
constexpr NComGUID rdpInterface(uint32_t n) {
    return NComGUID{0x5D9C0000u + n, 0x7E31, 0x4A52, {0x9B, 0x0C, 0x52, 0xD9, 0x00, 0x00, 0x0D, 0x9C}};
}
}  // namespace

const NComGUID IMsTscSecuredSettings::kIID = rdpInterface(1);
const NComGUID IMsTscAdvancedSettings::kIID = rdpInterface(2);
const NComGUID IMsRdpClientAdvancedSettings::kIID = rdpInterface(3);
const NComGUID IMsRdpClientSecuredSettings::kIID = rdpInterface(4);
const NComGUID IMsRdpClientAdvancedSettings2::kIID = rdpInterface(5);
const NComGUID IMsRdpClientAdvancedSettings5::kIID = rdpInterface(6);
const NComGUID IMsRdpClientAdvancedSettings7::kIID = rdpInterface(7);
const NComGUID IMsRdpClientAdvancedSettings8::kIID = rdpInterface(8);
const NComGUID IMsRdpClientTransportSettings::kIID = rdpInterface(9);
const NComGUID IMsRdpClientTransportSettings2::kIID = rdpInterface(10);
const NComGUID ITSRemoteProgram::kIID = rdpInterface(11);
const NComGUID IMsRdpClient::kIID = rdpInterface(12);
const NComGUID IMsRdpClient2::kIID = rdpInterface(13);
const NComGUID IMsRdpClient5::kIID = rdpInterface(14);
const NComGUID IMsRdpClient6::kIID = rdpInterface(15);
const NComGUID IMsRdpClient7::kIID = rdpInterface(16);
const NComGUID IMsRdpClient8::kIID = rdpInterface(17);
const NComGUID IMsRdpClient9::kIID = rdpInterface(18);
const NComGUID IMsRdpClientNonScriptable2::kIID = rdpInterface(19);
const NComGUID IMsRdpClientNonScriptable3::kIID = rdpInterface(20);
const NComGUID IMsRdpClientNonScriptable4::kIID = rdpInterface(21);
const NComGUID IMsRdpClientNonScriptable5::kIID = rdpInterface(22);
const NComGUID IMsRdpExtendedSettings::kIID = rdpInterface(23);

NRdpVariant NRdpVariant::ofInt32(int32_t value) {
    NRdpVariant v;
    v.type = kInt32;
    v.int32 = value;
    return v;
}

NRdpVariant NRdpVariant::ofUInt32(uint32_t value) {
    NRdpVariant v;
    v.type = kUInt32;
    v.uint32 = value;
    return v;
}

NRdpVariant NRdpVariant::ofInt64(int64_t value) {
    NRdpVariant v;
    v.type = kInt64;
    v.int64 = value;
    return v;
}

NRdpVariant NRdpVariant::ofBool(bool value) {
    NRdpVariant v;
    v.type = kBool;
    v.boolean = nvariantBool(value);
    return v;
}

NRdpVariant NRdpVariant::ofString(const std::u16string& value) {
    NRdpVariant v;
    v.type = kString;
    v.text = value;
    return v;
}

NRdpVariant NRdpVariant::ofBoolReference(NVariantBool* value) {
    NRdpVariant v;
    v.type = kBool | kByReference;
    v.boolReference = value;
    return v;
}

char16_t* nrdpTaskString(const std::u16string& text) {
    return ncomTaskStringCopy(text);
}

std::u16string nrdpString(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

std::string nrdpUTF8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string nrdpUTF16(const std::string& text) {
    static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    std::u16string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const uint32_t lead = s[i];
        size_t extra;
        if (lead < 0x80)
            extra = 0;
        else if ((lead >> 5) == 0x6)
            extra = 1;
        else if ((lead >> 4) == 0xE)
            extra = 2;
        else if ((lead >> 3) == 0x1E)
            extra = 3;
        else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        uint32_t value = extra == 0 ? lead : lead & (0x3Fu >> extra);
        bool good = i + extra < n;
        for (size_t k = 1; good && k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                good = false;
            else
                value = (value << 6) | (s[i + k] & 0x3F);
        }
        if (!good || value < kSmallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (value >= 0x10000) {
            value -= 0x10000;
            out.push_back(char16_t(0xD800 + (value >> 10)));
            out.push_back(char16_t(0xDC00 + (value & 0x3FF)));
        } else {
            out.push_back(char16_t(value));
        }
        i += extra + 1;
    }
    return out;
}
