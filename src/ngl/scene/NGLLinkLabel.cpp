#include "ngl/scene/NGLLinkLabel.h"

#include <cmath>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLEvent.h"

namespace {

constexpr char kNGLLinkLabelTag[] = "NGLLinkLabel";

using NGLLinkLabelText = std::u16string;

NGLLinkLabelText nglLinkLabelUnits(NString* text) {
    NGLLinkLabelText units;
    if (!text) return units;
    units.reserve(size_t(text->length()));
    for (uint64_t i = 0; i < text->length(); ++i) units.push_back(text->characterAtIndex(i));
    return units;
}

NRef<NString> nglLinkLabelString(const NGLLinkLabelText& units) {
    return NString::stringWithCharacters(units.data(), units.size());
}

// ---- the tag reader: every step checks the end of the text first ----

struct NGLLinkLabelReader {
    const NGLLinkLabelText& s;
    size_t p;
    bool literal(const char* word) {
        size_t q = p;
        for (; *word; ++word, ++q)
            if (q >= s.size() || s[q] != char16_t(*word)) return false;
        p = q;
        return true;
    }
    void spaces() {
        while (p < s.size() && s[p] == u' ') ++p;
    }
};

// An opening tag at `at`: the position after its '>' and the target (`hasTarget` false for "<a>").
bool nglLinkLabelOpeningTag(const NGLLinkLabelText& s, size_t at, size_t* end, NGLLinkLabelText* target,
                            bool* hasTarget) {
    NGLLinkLabelReader r{s, at};
    if (!r.literal("<a")) return false;
    r.spaces();
    if (r.literal(">")) {
        *hasTarget = false;
        *end = r.p;
        return true;
    }
    if (!r.literal("href")) return false;
    r.spaces();
    if (!r.literal("=")) return false;
    r.spaces();
    if (r.p >= s.size() || (s[r.p] != u'\'' && s[r.p] != u'"')) return false;
    char16_t quote = s[r.p];
    size_t start = r.p + 1;
    size_t close = s.find(quote, start);
    if (close == NGLLinkLabelText::npos) return false;
    r.p = close + 1;
    r.spaces();
    if (!r.literal(">")) return false;
    *target = s.substr(start, close - start);
    *hasTarget = true;
    *end = r.p;
    return true;
}

bool nglLinkLabelClosingTag(const NGLLinkLabelText& s, size_t at, size_t* end) {
    NGLLinkLabelReader r{s, at};
    if (!r.literal("</a")) return false;
    r.spaces();
    if (!r.literal(">")) return false;
    *end = r.p;
    return true;
}

// ---- fragments while laying out (pixels) ----

struct NGLLinkLabelRun {
    NGLLinkLabelText text;
    int64_t part;
    int64_t line;
    double x, y, width, height;
};

struct NGLLinkLabelMeasure {
    NBitmapCanvas* canvas;
    NFont* font;
    double extra;  // added twice to a text without edge spaces

    NRect bounds(const NGLLinkLabelText& text) {
        NRef<NString> string = nglLinkLabelString(text);
        return canvas->textBounds(string.get(), font);
    }
    double spaceWidth() { return bounds(u"x x").size.width - bounds(u"xx").size.width; }
    NSize size(NGLLinkLabelText text) {
        if (text.empty()) return NSize{0, 0};
        bool leading = text.front() == u' ', trailing = text.back() == u' ';
        if (!leading && !trailing) {
            NRect r = bounds(text);
            return NSize{r.size.width + 2 * extra, r.size.height};
        }
        int replaced = 0;
        if (leading) {
            text.front() = u'x';
            ++replaced;
        }
        if (trailing && text.size() > 1) {
            text.back() = u'x';
            ++replaced;
        }
        double correction = spaceWidth() - bounds(u"x").size.width;
        NRect r = bounds(text);
        return NSize{r.size.width + replaced * correction, r.size.height};
    }
};

// Splits `run` to fit `available`; answers the tail (with `has` true) or nothing.
bool nglLinkLabelSplit(NGLLinkLabelRun* run, double available, int32_t mode, NGLLinkLabelMeasure& m,
                       NGLLinkLabelRun* tail) {
    if (!(available > 0)) return false;
    const NGLLinkLabelText& text = run->text;
    NGLLinkLabelText head, rest;
    if (mode == 1) {
        std::vector<double> widths;
        NRef<NString> string = nglLinkLabelString(text);
        m.canvas->characterWidths(string.get(), m.font, &widths);
        size_t count = std::min(widths.size(), text.size());
        double sum = 0;
        size_t k = 0;
        while (k < count) {
            sum += widths[k++];
            if (sum >= available) break;
        }
        if (k < 2) return false;
        head = text.substr(0, k - 1);
        rest = text.substr(k - 1);
    } else if (mode == 2) {
        size_t a1 = 0;
        while (a1 < text.size() && text[a1] == u' ') ++a1;
        if (a1 == text.size()) return false;
        size_t a2 = 0;
        while (text[text.size() - 1 - a2] == u' ') ++a2;
        NGLLinkLabelText core = text.substr(a1, text.size() - a1 - a2);
        std::vector<NGLLinkLabelText> words;
        size_t start = 0;
        for (size_t i = 0; i <= core.size(); ++i) {
            if (i == core.size() || core[i] == u' ') {
                words.push_back(core.substr(start, i - start));
                start = i + 1;
            }
        }
        if (words.size() < 2) return false;
        words.front().insert(0, a1, u' ');
        words.back().append(a2, u' ');
        double space = m.spaceWidth(), sum = 0;
        size_t k = 0;
        while (k < words.size()) {
            if (k > 0) sum += space;
            sum += m.size(words[k++]).width;
            if (sum >= available) break;
        }
        if (k < 2) return false;
        for (size_t i = 0; i < words.size(); ++i) {
            NGLLinkLabelText& into = i < k - 1 ? head : rest;
            if (!into.empty() || (i != 0 && i != k - 1)) into.push_back(u' ');
            into += words[i];
        }
    } else {
        return false;
    }
    NSize headSize = m.size(head), restSize = m.size(rest);
    run->text = head;
    run->width = headSize.width;
    run->height = headSize.height;
    *tail = NGLLinkLabelRun{rest, run->part, 0, 0, 0, restSize.width, restSize.height};
    return true;
}

bool nglLinkLabelSchemeIs(const NGLLinkLabelText& target, const char* scheme) {
    size_t i = 0;
    for (; scheme[i]; ++i) {
        if (i >= target.size()) return false;
        char16_t c = target[i];
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        if (c != char16_t(scheme[i])) return false;
    }
    return i < target.size() && target[i] == u':';
}

}  // namespace

// ---- parts and fragments ----

NRef<NGLLinkLabelPart> NGLLinkLabelPart::partWithText(NString* text, NString* link) {
    NRef<NGLLinkLabelPart> part = nadoptNew(new NGLLinkLabelPart);
    part->text_ = NRef<NString>(text);
    part->link_ = NRef<NString>(link);
    return part;
}

void* NGLLinkLabelPart::cast(const char* token) {
    N_CAST_AS(NGLLinkLabelPart)
    return NObject::cast(token);
}

NRef<NString> NGLLinkLabelPart::description() {
    return NString::stringWithCFormat("<%N : %N>", link_.get(), text_.get());
}

NRef<NGLLinkLabelFragment> NGLLinkLabelFragment::fragmentWithText(NString* text, int64_t partIndex,
                                                                  int64_t lineIndex, NRect rect) {
    NRef<NGLLinkLabelFragment> fragment = nadoptNew(new NGLLinkLabelFragment);
    fragment->text_ = NRef<NString>(text);
    fragment->partIndex_ = partIndex;
    fragment->lineIndex_ = lineIndex;
    fragment->rect_ = rect;
    return fragment;
}

void* NGLLinkLabelFragment::cast(const char* token) {
    N_CAST_AS(NGLLinkLabelFragment)
    return NObject::cast(token);
}

// ---- parsing ----

NRef<NArray> NGLLinkLabel::parseLinkText(NString* text) {
    if (!text) return nullptr;
    const NGLLinkLabelText s = nglLinkLabelUnits(text);
    NRef<NMutableArray> parts = NMutableArray::array();
    size_t b = 0, p = 0;
    bool inside = false, hasTarget = false;
    NGLLinkLabelText target;
    while (p < s.size()) {
        size_t end = 0;
        if (!inside) {
            if (!nglLinkLabelOpeningTag(s, p, &end, &target, &hasTarget)) {
                ++p;
                continue;
            }
            if (p > b)
                parts->addObject(
                    NGLLinkLabelPart::partWithText(nglLinkLabelString(s.substr(b, p - b)).get(), nullptr)
                        .get());
            inside = true;
        } else {
            if (!nglLinkLabelClosingTag(s, p, &end)) {
                ++p;
                continue;
            }
            if (p > b) {
                NRef<NString> run = nglLinkLabelString(s.substr(b, p - b));
                NRef<NString> link = hasTarget ? nglLinkLabelString(target) : run;
                parts->addObject(NGLLinkLabelPart::partWithText(run.get(), link.get()).get());
            }
            inside = false;
        }
        b = p = end;
    }
    if (inside) {
        nlog(kNGLLinkLabelTag, nullptr, kNLogLevelWarn, "Malformed link: %N", text);
        return nullptr;
    }
    if (b < s.size())
        parts->addObject(
            NGLLinkLabelPart::partWithText(nglLinkLabelString(s.substr(b)).get(), nullptr).get());
    if (parts->count() == 0) parts->addObject(NGLLinkLabelPart::partWithText(text, nullptr).get());
    return NRef<NArray>(parts.get());
}

bool NGLLinkLabel::isAllowedTarget(NString* target) {
    const NGLLinkLabelText units = nglLinkLabelUnits(target);
    for (const char* scheme :
         {"http", "https", "quendal", "corvendconnect", "corvendconnect2", "qarvodesktop"})
        if (nglLinkLabelSchemeIs(units, scheme)) return true;
    return false;
}

// ---- the label ----

NGLLinkLabel::NGLLinkLabel() {
    linkColor_ = NColor::colorWithRGBA(0, 203, 254, 255);
}

void* NGLLinkLabel::cast(const char* token) {
    N_CAST_AS(NGLLinkLabel)
    return NGLTextLabel::cast(token);
}

bool NGLLinkLabel::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLLinkLabelLinkText:
            linkText_ = NRef<NString>(ncast<NString>(value));
            return true;
        case kNGLLinkLabelParts:
            parts_ = NRef<NArray>(ncast<NArray>(value));
            return true;
        case kNGLLinkLabelFragments:
            fragments_ = NRef<NArray>(ncast<NArray>(value));
            return true;
        case kNGLLinkLabelLinkColor:
            applyLinkColor(ncast<NColor>(value));
            return true;
        case kNGLLinkLabelLinksUnderlined: {
            NNumber* number = ncast<NNumber>(value);
            applyLinkUnderlined(number ? number->boolValue() : false);
            return true;
        }
        default:
            return NGLTextLabel::setValueForKey(value, key);
    }
}

NRef<NObject> NGLLinkLabel::valueForKey(int32_t key) {
    switch (key) {
        case kNGLLinkLabelLinkText:
            return NRef<NObject>(linkText_.get());
        case kNGLLinkLabelParts:
            return NRef<NObject>(parts_.get());
        case kNGLLinkLabelFragments:
            return NRef<NObject>(fragments_.get());
        case kNGLLinkLabelLinkColor:
            return NRef<NObject>(linkColor_.get());
        case kNGLLinkLabelLinksUnderlined:
            return NNumber::numberWithBool(linksUnderlined_);
        default:
            return NGLTextLabel::valueForKey(key);
    }
}

void NGLLinkLabel::applyLinkColor(NColor* color) {
    if (linkColor_.get() == color) return;
    linkColor_ = NRef<NColor>(color);
    (void)NGLLayer::setValueForKey(nullptr, kNGLLayerNeedsRedraw);
}

void NGLLinkLabel::applyLinkUnderlined(bool underlined) {
    if (linksUnderlined_ == underlined) return;
    linksUnderlined_ = underlined;
    (void)NGLLayer::setValueForKey(nullptr, kNGLLayerNeedsRedraw);
}

NRef<NString> NGLLinkLabel::linkText() {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->valueForKey<NString>(this, kNGLLinkLabelLinkText) : linkText_;
}

NRef<NArray> NGLLinkLabel::parts() {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->valueForKey<NArray>(this, kNGLLinkLabelParts) : parts_;
}

NRef<NColor> NGLLinkLabel::linkColor() {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->valueForKey<NColor>(this, kNGLLinkLabelLinkColor) : linkColor_;
}

void NGLLinkLabel::setLinkColor(NColor* color) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, color, kNGLLinkLabelLinkColor);
}

bool NGLLinkLabel::linksUnderlined() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return linksUnderlined_;
    NRef<NNumber> number = manager->valueForKey<NNumber>(this, kNGLLinkLabelLinksUnderlined);
    return number ? number->boolValue() : false;
}

void NGLLinkLabel::setLinksUnderlined(bool underlined) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithBool(underlined).get(),
                                kNGLLinkLabelLinksUnderlined);
}

void NGLLinkLabel::setLinkText(NString* text) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    NRef<NString> current = linkText();
    if (nisEqualObjectsOrBothNull(current.get(), text)) return;
    NRef<NArray> parsed = parseLinkText(text);
    NRef<NString> plain;
    if (parsed) {
        NRef<NMutableString> joined = NMutableString::string();
        for (uint64_t i = 0; i < parsed->count(); ++i)
            joined->appendString(static_cast<NGLLinkLabelPart*>(parsed->objectAtIndexNoRetain(i))->text());
        plain = NRef<NString>(joined.get());
    }
    setText(plain.get());
    manager->setValueForKey(this, parsed.get(), kNGLLinkLabelParts);
    manager->setValueForKey(this, text, kNGLLinkLabelLinkText);
}

// ---- painting ----

void NGLLinkLabel::drawInCanvas(NRect /*rect*/, NBitmapCanvas* canvas) {
    if (!canvas) return;
    NRect area = textAreaInPixels();
    paintBackground(canvas);
    NFont* font = appliedScaledFont();
    if (!appliedText() || !parts_ || !font) return;
    double s = appliedScreenScale();

    NGLLinkLabelMeasure m{canvas, font, s};
    double e = m.bounds(u"Xy").size.height;
    int64_t lines = e > 0 ? int64_t(std::floor(area.size.height / e + 0.5)) : 0;
    int64_t last = lines > 0 ? lines - 1 : 0;
    std::vector<NGLLinkLabelRun> runs;
    for (uint64_t i = 0; i < parts_->count(); ++i) {
        auto* part = ncast<NGLLinkLabelPart>(parts_->objectAtIndexNoRetain(i));
        if (!part) continue;
        NGLLinkLabelText units = nglLinkLabelUnits(part->text());
        NSize size = m.size(units);
        runs.push_back(NGLLinkLabelRun{units, int64_t(i), 0, 0, 0, size.width, size.height});
    }
    double u = area.origin.x, top = area.origin.y, limit = area.origin.x + area.size.width;
    int64_t line = 0;
    bool giveUp = false;
    std::vector<double> leftover;
    double advance = std::ceil(double(font->descent()) + e);
    int32_t mode = appliedLineBreakMode();
    for (size_t j = 0; j < runs.size();) {
        NGLLinkLabelRun& run = runs[j];
        if (giveUp || line == last || u + run.width < limit) {
            run.x = u;
            run.y = top;
            run.line = line;
            u += run.width;
            giveUp = false;
            ++j;
            continue;
        }
        NGLLinkLabelRun tail;
        if (!nglLinkLabelSplit(&run, limit - u, mode, m, &tail)) {
            giveUp = true;
            continue;
        }
        run.x = u;
        run.y = top;
        run.line = line;
        leftover.resize(size_t(line) + 1, 0);
        leftover[size_t(line)] = limit - (u + run.width);
        runs.insert(runs.begin() + std::ptrdiff_t(j) + 1, tail);
        ++line;
        u = area.origin.x;
        top += advance;
        ++j;
    }
    leftover.resize(size_t(line) + 1, 0);
    leftover[size_t(line)] = limit - u;
    int32_t align = appliedAlignment();
    NRef<NMutableArray> fragments = NMutableArray::array();
    for (NGLLinkLabelRun& run : runs) {
        double shift = leftover[size_t(run.line)];
        if (align == 1)
            run.x += shift;
        else if (align == 2)
            run.x += std::floor(shift / 2 + 0.5);
        run.height = e + 3 * s;
        fragments->addObject(
            NGLLinkLabelFragment::fragmentWithText(nglLinkLabelString(run.text).get(), run.part, run.line,
                                                   NRect{{run.x, run.y}, {run.width, run.height}})
                .get());
    }
    if (NGLRenderManager* manager = renderManager()) {
        NLockGuard guard(manager->lock());
        if (!manager->isShutDown()) fragments_ = NRef<NArray>(fragments.get());
    } else {
        fragments_ = NRef<NArray>(fragments.get());
    }
    canvas->setAntialiased(appliedAntialiased());
    for (const NGLLinkLabelRun& run : runs) {
        auto* part = static_cast<NGLLinkLabelPart*>(parts_->objectAtIndexNoRetain(uint64_t(run.part)));
        double baseline = run.y + e;
        NRef<NString> string = nglLinkLabelString(run.text);
        if (part->link()) {
            canvas->setTextColor(linkColor_.get());
            canvas->drawTextAtPoint(string.get(), font, run.x, baseline);
            if (linksUnderlined_) {
                canvas->setLineWidth(2 * s);
                canvas->setStrokeColor(linkColor_.get());
                canvas->drawLine(run.x, baseline + 3 * s, run.x + run.width, baseline + 3 * s);
            }
        } else {
            canvas->setTextColor(appliedTextColor());
            canvas->drawTextAtPoint(string.get(), font, run.x, baseline);
        }
    }
}

// ---- hits and events ----

NRef<NGLLinkLabelPart> NGLLinkLabel::partAtPoint(NPoint point) {
    NRef<NArray> pendingParts = parts();
    if (!pendingParts) return nullptr;
    NRef<NArray> fragments;
    if (NGLRenderManager* manager = renderManager()) {
        NLockGuard guard(manager->lock());
        if (manager->isShutDown()) return nullptr;
        fragments = fragments_;
    }
    if (!fragments) return nullptr;
    NPoint pixel = pixelPointFromWorld(point);
    for (uint64_t i = 0; i < fragments->count(); ++i) {
        auto* fragment = static_cast<NGLLinkLabelFragment*>(fragments->objectAtIndexNoRetain(i));
        NRect r = fragment->rect();
        if (pixel.x < r.origin.x || pixel.y < r.origin.y || pixel.x >= r.origin.x + r.size.width ||
            pixel.y >= r.origin.y + r.size.height)
            continue;
        if (fragment->partIndex() < 0 || uint64_t(fragment->partIndex()) >= pendingParts->count())
            return nullptr;
        auto* part =
            ncast<NGLLinkLabelPart>(pendingParts->objectAtIndexNoRetain(uint64_t(fragment->partIndex())));
        if (!part || !part->link() || !isAllowedTarget(part->link())) return nullptr;
        return NRef<NGLLinkLabelPart>(part);
    }
    return nullptr;
}

void NGLLinkLabel::pressAt(NPoint point) {
    if (NRef<NGLLinkLabelPart> hit = partAtPoint(point)) pressedPart_ = hit;
}

void NGLLinkLabel::releaseAt(NPoint point, bool requirePressed) {
    if (requirePressed && !pressedPart_) return;
    NRef<NGLLinkLabelPart> hit = partAtPoint(point);
    NRef<NGLLinkLabelPart> pressed = pressedPart_;
    pressedPart_ = nullptr;
    if (hit && hit == pressed) {
        NRef<NGLLinkLabel> keep(this);
        ActionHandlers handlers(actionHandlers);
        handlers.performWithObjects(keep, NRef<NString>(hit->link()));
    }
}

void NGLLinkLabel::touchesEvent(NGLMultiTouchEvent* event) {
    NArray* touches = event ? event->touches() : nullptr;
    if (!touches || touches->count() == 0) return;
    auto* touch = static_cast<NGLTouch*>(touches->objectAtIndexNoRetain(0));
    if (touch->phase() == kNGLTouchDown)
        pressAt(touch->location());
    else if (touch->phase() == kNGLTouchLifted)
        releaseAt(touch->location(), false);
}

void NGLLinkLabel::mouseEvent(NGLMouseEvent* event) {
    if (!event || event->type() != kNGLMouseButton || event->button() != 1) return;
    NGLRenderManager* manager = renderManager();
    if (event->pressed()) {
        if (manager) manager->setTrackingObject(this);
        pressAt(event->location());
    } else {
        if (manager) manager->setTrackingObject(nullptr);
        releaseAt(event->location(), true);
    }
}

void NGLLinkLabel::tabletEvent(NGLTabletEvent* event) {
    if (!event) return;
    NGLRenderManager* manager = renderManager();
    if (event->isPrimaryButtonDown()) {
        if (manager) manager->setTrackingObject(this);
        pressAt(event->location());
    } else {
        if (manager) manager->setTrackingObject(nullptr);
        releaseAt(event->location(), false);
    }
}

void NGLLinkLabel::hover(NPoint point, int32_t phase) {
    NRef<NGLLinkLabel> keep(this);
    NRef<NGLLinkLabelPart> hit = phase == kNGLPhaseEnded ? NRef<NGLLinkLabelPart>() : partAtPoint(point);
    HoverHandlers handlers(hoverHandlers);
    auto tell = [&](NGLLinkLabelPart* part, int32_t p) {
        handlers.perform(keep, NRef<NString>(part->link()), p);
    };
    if (phase == kNGLPhaseBegan) {
        hoveredPart_ = hit;
        if (hit) tell(hit.get(), kNGLPhaseBegan);
    } else if (phase == kNGLPhaseChanged) {
        if (!hit) {
            if (NRef<NGLLinkLabelPart> old = hoveredPart_) {
                hoveredPart_ = nullptr;
                tell(old.get(), kNGLPhaseEnded);
            }
        } else if (hit == hoveredPart_) {
            tell(hit.get(), kNGLPhaseChanged);
        } else {
            if (NRef<NGLLinkLabelPart> old = hoveredPart_) tell(old.get(), kNGLPhaseEnded);
            hoveredPart_ = hit;
            tell(hit.get(), kNGLPhaseBegan);
        }
    } else if (phase == kNGLPhaseEnded) {
        if (NRef<NGLLinkLabelPart> old = hoveredPart_) {
            hoveredPart_ = nullptr;
            tell(old.get(), kNGLPhaseEnded);
        }
    }
}

void NGLLinkLabel::handleEvent(NGLHiLevelEvent* event) {
    NGLTextLabel::handleEvent(event);
    if (!event) return;
    if (ncast<NGLMouseOverWindowEvent>(event))
        pressedPart_ = nullptr;
    else if (ncast<NGLHoverEvent>(event))
        hover(event->location(), event->phase());
}
