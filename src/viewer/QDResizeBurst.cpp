#include "viewer/QDResizeBurst.h"

int QDResizeBurst::edgeOf(const QDWindowRect& before, const QDWindowRect& after) {
    if (before.width() == after.width() && before.height() == after.height()) return kQDEdgeNone;
    bool left = after.left != before.left && after.right == before.right;
    bool top = after.top != before.top && after.bottom == before.bottom;
    bool horizontal = after.width() != before.width();
    bool vertical = after.height() != before.height();
    if (horizontal && vertical) {
        if (top) return left ? kQDEdgeTopLeft : kQDEdgeTopRight;
        return left ? kQDEdgeBottomLeft : kQDEdgeBottomRight;
    }
    if (horizontal) return left ? kQDEdgeLeft : kQDEdgeRight;
    return top ? kQDEdgeTop : kQDEdgeBottom;
}

void QDResizeBurst::resized(const QDWindowRect& before, const QDWindowRect& after, int64_t now,
                            std::vector<QDSizingMessage>* messages) {
    int edge = edgeOf(before, after);
    if (edge == kQDEdgeNone) return;
    if (!active_) {
        active_ = true;
        edge_ = edge;
        QDSizingMessage command;
        command.kind = QDSizingMessageKind::kSysCommand;
        command.code = kQDSysCommandSize;
        command.edge = edge;
        messages->push_back(command);
        QDSizingMessage enter;
        enter.kind = QDSizingMessageKind::kEnterSizeMove;
        messages->push_back(enter);
    }
    lastResize_ = now;
    QDSizingMessage sizing;
    sizing.kind = QDSizingMessageKind::kSizing;
    // One drag moves the same sides; a later resize that looks like another edge (rounding of the
    // window manager) keeps the burst's edge.
    sizing.edge = edge_;
    sizing.rect = after;
    messages->push_back(sizing);
}

void QDResizeBurst::update(int64_t now, std::vector<QDSizingMessage>* messages) {
    if (!active_ || now < lastResize_ + kDebounceMicroseconds) return;
    active_ = false;
    edge_ = kQDEdgeNone;
    QDSizingMessage exit;
    exit.kind = QDSizingMessageKind::kExitSizeMove;
    messages->push_back(exit);
}
