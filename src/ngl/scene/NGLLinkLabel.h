// A text label whose text may hold hyperlinks written as anchor tags (`<a href="target">text</a>`,
// or `<a>text</a>` whose target is its own text). The label parses the tags out, lays the runs out
// in fragments that it wraps (line-break modes 1 by characters and 2 by words; others never wrap) and
// aligns itself, draws link runs in the link colour with an optional underline, and turns a click,
// tap or pen press released on the link it began on into a call of its action handlers with the
// link's target; the pointer entering (0), moving over (1) and leaving (2) a link goes to its hover
// handlers.
//
// What the tags hold comes from remote servers. Nothing but the anchor tag is markup; the rest is
// plain text. A text with a link that is never closed is logged once and shows nothing. Only targets
// of the schemes http, https and the program's own (quendal, corvendconnect, corvendconnect2,
// qarvodesktop) ever reach a handler: any other link (a file, a relative or scheme-less name, a
// script) behaves as plain text for hits.
//
// Keys: 32 link text, 33 parts (an array), 34 fragments of the last painting (an array), 35 link
// colour, 36 links underlined.
//
// Threading: setLinkText and the handlers' owners on the GUI thread; parsing on the caller's thread;
// layout and drawing on the render pass; hit tests read the applied fragments under the render
// manager's lock. Lifetime: reference counted.
#pragma once

#include <cstdint>

#include "foundation/thread/NSelectorList.h"
#include "ngl/scene/NGLTextLabel.h"

class NArray;

enum : int32_t {
    kNGLLinkLabelLinkText = 32,
    kNGLLinkLabelParts = 33,
    kNGLLinkLabelFragments = 34,
    kNGLLinkLabelLinkColor = 35,
    kNGLLinkLabelLinksUnderlined = 36,
};

// One parsed run: its characters without tags and its target (none for plain text).
class NGLLinkLabelPart : public NObject {
    N_OBJECT(NGLLinkLabelPart)
public:
    static NRef<NGLLinkLabelPart> partWithText(NString* text, NString* link);
    void* cast(const char* token) override;
    NRef<NString> description() override;  // "<link : text>"
    NString* text() const { return text_.get(); }
    NString* link() const { return link_.get(); }

protected:
    NGLLinkLabelPart() = default;
    ~NGLLinkLabelPart() override = default;

private:
    NRef<NString> text_;
    NRef<NString> link_;
};

// One laid-out run: its text, the index of its part, its line and its rectangle in the label's
// bitmap pixels (origin top left, y down).
class NGLLinkLabelFragment : public NObject {
    N_OBJECT(NGLLinkLabelFragment)
public:
    static NRef<NGLLinkLabelFragment> fragmentWithText(NString* text, int64_t partIndex, int64_t lineIndex,
                                                       NRect rect);
    void* cast(const char* token) override;
    NString* text() const { return text_.get(); }
    int64_t partIndex() const { return partIndex_; }
    int64_t lineIndex() const { return lineIndex_; }
    NRect rect() const { return rect_; }

protected:
    NGLLinkLabelFragment() = default;
    ~NGLLinkLabelFragment() override = default;

private:
    NRef<NString> text_;
    int64_t partIndex_ = 0;
    int64_t lineIndex_ = 0;
    NRect rect_{{0, 0}, {0, 0}};
};

class NGLLinkLabel : public NGLTextLabel {
    N_OBJECT(NGLLinkLabel)
public:
    using HoverHandlers = NSelectorList<NRef<NGLLinkLabel>, NRef<NString>, int32_t>;
    using ActionHandlers = NSelectorList<NRef<NGLLinkLabel>, NRef<NString>>;

    NGLLinkLabel();
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // Every touch, mouse and tablet event ends here; hover events also go on to the parent.
    void touchesEvent(NGLMultiTouchEvent* event) override;
    void mouseEvent(NGLMouseEvent* event) override;
    void tabletEvent(NGLTabletEvent* event) override;
    void handleEvent(NGLHiLevelEvent* event) override;
    void drawInCanvas(NRect rect, NBitmapCanvas* canvas) override;

    // The parts of a text with tags, in text order; none (logged) when a link is never closed, one
    // plain part of the whole text when no run has characters. None for none.
    static NRef<NArray> parseLinkText(NString* text);
    // http, https and the program's own schemes (case-insensitive), followed by ':'.
    static bool isAllowedTarget(NString* target);

    // Parses and records the plain text (key 22), the parts and the link text; nothing when the text
    // equals the pending one.
    void setLinkText(NString* text);
    NRef<NString> linkText();
    NRef<NArray> parts();
    NRef<NColor> linkColor();
    void setLinkColor(NColor* color);
    void applyLinkColor(NColor* color);
    bool linksUnderlined();
    void setLinksUnderlined(bool underlined);
    void applyLinkUnderlined(bool underlined);
    NArray* appliedFragments() const { return fragments_.get(); }  // render pass
    // The link part under a point in scene coordinates (an allowed target only), or none.
    NRef<NGLLinkLabelPart> partAtPoint(NPoint point);

    HoverHandlers hoverHandlers;
    ActionHandlers actionHandlers;

protected:
    ~NGLLinkLabel() override = default;

private:
    void pressAt(NPoint point);
    void releaseAt(NPoint point, bool requirePressed);
    void hover(NPoint point, int32_t phase);

    NRef<NString> linkText_;
    NRef<NArray> parts_;
    NRef<NArray> fragments_;
    NRef<NColor> linkColor_;
    bool linksUnderlined_ = true;
    NRef<NGLLinkLabelPart> pressedPart_;
    NRef<NGLLinkLabelPart> hoveredPart_;
};
