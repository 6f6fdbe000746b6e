#include "renderer/QDGLReconnectScreen.h"

#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLTextLabel.h"
#include "renderer/overlays/QDGLSpinner.h"

namespace {
constexpr float kQDGLReconnectFontSize = 13.0f;
}

QDGLReconnectScreen::~QDGLReconnectScreen() {
    if (label_) label_->release();
    if (still_) still_->release();
    if (spinner_) spinner_->release();
}

void* QDGLReconnectScreen::cast(const char* token) {
    N_CAST_AS(QDGLReconnectScreen)
    return QDGLDimmer::cast(token);
}

void QDGLReconnectScreen::initWithRenderManager(NGLRenderManager* manager) {
    QDGLDimmer::initWithRenderManager(manager);
    setDim(true);
    (void)setValueForKey(NColor::colorWithRGBA(48, 48, 48, 255).get(), kQDGLDimmerColor);
    setBlocksEvents(true);
    setVisibleImmediate(false);  // shown by the first text

    NRef<QDGLSpinner> spinner = nnew<QDGLSpinner>();
    spinner->initWithRenderManager(manager);
    spinner->setVisibleImmediate(false);
    addChildImmediate(spinner.get());
    spinner_ = spinner.get();
    spinner_->retain();

    NRef<NGLSprite> still = nnew<NGLSprite>();
    still->initWithRenderManager(manager);
    still->setVisibleImmediate(false);
    addChildImmediate(still.get());
    still_ = still.get();
    still_->retain();

    NRef<NGLTextLabel> label = nnew<NGLTextLabel>();
    label->initWithRenderManager(manager);
    label->applyFont(NFont::systemFontOfSize(kQDGLReconnectFontSize).get());
    label->applyTextColor(NColor::colorWithRGBA(255, 255, 255, 255).get());
    addChildImmediate(label.get());
    label_ = label.get();
    label_->retain();
}

void QDGLReconnectScreen::layoutInRect(NRect r) {
    if (!isShown() || !spinner_) return;
    const NSize text = label_->textSize();
    NGLSprite* image = spinner_->isShown() ? static_cast<NGLSprite*>(spinner_) : still_;
    const NIntSize imageSize = image->imageSize();
    const double lw = text.width, lh = text.height;
    const double iw = double(imageSize.width), ih = double(imageSize.height);
    image->setFrameImmediate(NRect{{double(int64_t((r.size.width - iw) * 0.5 + r.origin.x)),
                                    double(int64_t((r.size.height - ih - lh) * 0.5 + r.origin.y + lh))},
                                   {iw, ih}});
    label_->setFrameImmediate(NRect{{double(int64_t((r.size.width - lw) * 0.5 + r.origin.x)),
                                     double(int64_t((r.size.height - ih - lh) * 0.5 + r.origin.y))},
                                    {double(int64_t(lw)), double(int64_t(lh))}});
    if (NGLRenderManager* manager = renderManager())
        if (NRef<NGLNotifierRenderer> root = manager->rootRenderer()) setFrameImmediate(root->bounds());
}

void QDGLReconnectScreen::setText(NString* text, bool showSpinner) {
    if (!text) {
        setVisibleImmediate(false);
        return;
    }
    label_->applyText(text);
    setVisibleImmediate(true);
    spinner_->setVisibleImmediate(showSpinner);
    still_->setVisibleImmediate(!showSpinner);
    setBlocksEvents(showSpinner);
}

void QDGLReconnectScreen::setSpinnerImage(NBitmap* image) {
    spinner_->setBitmapImmediate(image);
}

void QDGLReconnectScreen::setStillImage(NBitmap* image) {
    still_->setBitmapImmediate(image);
}
