/*
 * Advances axis-aligned boxes under gravity and resolves their contacts in one pass. Each step
 * moves the boxes that are not static, rebuilds the grid lists from the new positions, then tests
 * the pairs within each cell and corrects those that touch or will meet. Corrections apply at
 * once, so later pairs see boxes already moved while the cell lists stay as built, and a pair
 * sharing several cells is handled once in each.
 */
#include "bench/physics/BareLoop.h"

#include <algorithm>
#include <cmath>

namespace vesk::bench {

namespace {
constexpr int Rows = 10, Cols = 10;
constexpr float CellSize = 250.0f;
constexpr float GridLeft = 960.0f - Rows * CellSize / 2, GridBottom = 540.0f - Cols * CellSize / 2;
constexpr float Gravity = 900.0f;

// Whether the boxes touch now or meet within dt, moving with vA and vB.
bool Meet(vec2 aMin, vec2 aMax, vec2 bMin, vec2 bMax, vec2 vA, vec2 vB, float dt) {
    if (bMin.x <= aMax.x && aMin.x <= bMax.x && bMin.y <= aMax.y && aMin.y <= bMax.y) return true;
    // A is treated as standing still and B as moving with the relative velocity. Each axis narrows
    // the interval [first, last] in which the boxes overlap on it; they meet only if one interval
    // is left for both.
    const float v[2] = {vB.x - vA.x, vB.y - vA.y};
    const float aLow[2] = {aMin.x, aMin.y}, aHigh[2] = {aMax.x, aMax.y};
    const float bLow[2] = {bMin.x, bMin.y}, bHigh[2] = {bMax.x, bMax.y};
    float first = 0.0f, last = dt;
    for (int axis = 0; axis < 2; ++axis) {
        if (v[axis] < 0.0f) {
            if (aLow[axis] > bHigh[axis]) return false;
            // With A's high edge at 10, B's low edge at 16 and v = -600, contact comes at (10 -
            // 16) / -600 = 0.01 s, within a step of 1/60 s.
            if (aHigh[axis] < bLow[axis]) first = std::max((aHigh[axis] - bLow[axis]) / v[axis], first);
            if (aLow[axis] < bHigh[axis]) last = std::min((aLow[axis] - bHigh[axis]) / v[axis], last);
        } else if (v[axis] > 0.0f) {
            if (bHigh[axis] < aLow[axis]) first = std::max((aLow[axis] - bHigh[axis]) / v[axis], first);
            if (bLow[axis] < aHigh[axis]) last = std::min((aHigh[axis] - bLow[axis]) / v[axis], last);
            if (bLow[axis] > aHigh[axis]) return false;
        } else if (aHigh[axis] < bLow[axis] || aLow[axis] > bHigh[axis]) {
            return false;
        }
        if (first > last) return false;
    }
    return true;
}

// The clamp keeps the cast within int range. The cast truncates toward zero, so an offset of -100
// gives band 0 and -300 gives -1.
int Band(float offset) { return static_cast<int>(std::clamp(offset / CellSize, -1.0e6f, 1.0e6f)); }
} // namespace

BareLoop::BareLoop(const std::vector<Piece>& pieces) : cells(Rows * Cols) {
    for (const Piece& piece : pieces)
        boxes.push_back({piece.center - piece.size * 0.5f, piece.center + piece.size * 0.5f, {0, 0}, piece.isStatic});
}

void BareLoop::Step(float dt) {
    for (Box& box : boxes) {
        if (box.isStatic) continue;
        box.vel.y -= Gravity * dt;
        box.min += box.vel * dt;
        box.max += box.vel * dt;
    }
    for (auto& cell : cells) cell.clear();
    for (unsigned k = 0; k < boxes.size(); ++k) {
        const Box& box = boxes[k];
        // A box beyond the grid gets an empty range (for example 0 to -1), so it is listed nowhere
        // and meets nothing.
        const int rowMin = std::max(Band(box.min.y - GridBottom), 0), rowMax = std::min(Band(box.max.y - GridBottom), Rows - 1);
        const int colMin = std::max(Band(box.min.x - GridLeft), 0), colMax = std::min(Band(box.max.x - GridLeft), Cols - 1);
        for (int r = rowMin; r <= rowMax; ++r)
            for (int c = colMin; c <= colMax; ++c) cells[static_cast<std::size_t>(r * Cols + c)].push_back(k);
    }
    for (const auto& cell : cells)
        for (std::size_t i = 1; i < cell.size(); ++i)
            for (std::size_t j = 0; j < i; ++j) {
                Box& a = boxes[cell[j]];
                Box& b = boxes[cell[i]];
                if (a.isStatic && b.isStatic) continue;
                if (Meet(a.min, a.max, b.min, b.max, a.isStatic ? vec2{0, 0} : a.vel, b.isStatic ? vec2{0, 0} : b.vel, dt))
                    Respond(a, b, dt);
            }
}

// Along the axis of least overlap: the boxes leave 0.01 units of it (a gap met within the step is
// closed) and stop approaching; a static box takes no share.
void BareLoop::Respond(Box& a, Box& b, float) {
    const float overlaps[4] = {b.max.x - a.min.x, a.max.x - b.min.x, b.max.y - a.min.y, a.max.y - b.min.y};
    const vec2 normals[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}}; // from a to b
    int axis = 0;
    for (int k = 1; k < 4; ++k)
        if (overlaps[k] < overlaps[axis]) axis = k;
    const vec2 n = normals[axis];
    const float depth = overlaps[axis];
    // An overlap of 0.05 is pushed by 0.04 * 0.75 = 0.03, leaving 0.02. A negative depth is a gap,
    // and the negative push draws the boxes together.
    const float push = depth > 0.01f ? (depth - 0.01f) * 0.75f : depth;
    const float shareA = b.isStatic ? 1.0f : a.isStatic ? 0.0f : 0.5f;
    a.min -= n * (push * shareA);
    a.max -= n * (push * shareA);
    b.min += n * (push * (1.0f - shareA));
    b.max += n * (push * (1.0f - shareA));
    const float approach = (b.vel.x - a.vel.x) * n.x + (b.vel.y - a.vel.y) * n.y;
    if (approach >= 0.0f) return;
    // A box falling at -15 onto a static one has n = (0, -1) and approach -15, so it gains +15 and
    // stops.
    a.vel += n * (approach * shareA);
    b.vel -= n * (approach * (1.0f - shareA));
}

} // namespace vesk::bench
