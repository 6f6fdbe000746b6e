#include "widgets/QDWebContent.h"

namespace {

// The GUI thread's only, like the pages.
QDWebContentMaker& webContentMaker() {
    static QDWebContentMaker maker;
    return maker;
}

}  // namespace

void qdSetWebContentMaker(QDWebContentMaker maker) {
    webContentMaker() = std::move(maker);
}

bool qdHasWebContentMaker() {
    return static_cast<bool>(webContentMaker());
}

std::unique_ptr<QDWebContent> qdMakeWebContent(QWidget* parent, QDWebContentOwner* owner) {
    const QDWebContentMaker& maker = webContentMaker();
    return std::unique_ptr<QDWebContent>(maker && owner ? maker(parent, owner) : nullptr);
}
