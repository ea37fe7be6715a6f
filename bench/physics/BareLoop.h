#pragma once
// The physics step written straight, as the floor of what the engine's step can cost: the same bodies,
// the same broad-phase grid (10 x 10 cells of 250 units around the default camera position, each
// listing the boxes that cover it), the same swept box test over every pair of a cell, and a minimal
// response (push the boxes out of their overlap, stop their approach). No forces, events or records.
#include <vector>

#include "platform/Math.h"

namespace vesk::bench {

class BareLoop {
public:
    struct Piece {
        vec2 center;
        vec2 size;
        bool isStatic;
    };
    explicit BareLoop(const std::vector<Piece>& pieces);
    void Step(float dt);
    vec2 Center(std::size_t piece) const { return (boxes[piece].min + boxes[piece].max) * 0.5f; }

private:
    struct Box {
        vec2 min, max, vel;
        bool isStatic;
    };
    void Respond(Box& a, Box& b, float dt);
    std::vector<Box> boxes;
    std::vector<std::vector<unsigned>> cells;
};

} // namespace vesk::bench
