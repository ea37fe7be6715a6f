// The stable solver's position correction: boxes placed inside what carries them, or inside each
// other, are eased apart without speed, and a resting stack keeps each box within a few thousandths of
// the slop from the one below.
#include "tests/physics/PhysicsFixture.h"

#include <cmath>

using namespace vesk;

namespace {

// One cell of the grid around the default centre (960, 540): x 710..960, y 40..290.
constexpr vec2 FloorCenter{850, 100};
constexpr vec2 FloorSize{240, 40};
constexpr float FloorTop = 120.0f;
constexpr float Slop = 0.05f;
constexpr float RestingSpeed = 0.5f;

class ContactSolverOverlapTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        Physics().SetSolver(PhysicsSolver::Stable);
        Static(FloorCenter, FloorSize);
    }
    Entity Crate(vec2 center) {
        BodyDesc desc;
        desc.center = center;
        desc.gravity = 1;
        return Make(desc);
    }
    // Steps, failing when any of `crates` moves faster than a resting body.
    void StepAtRest(const std::vector<Entity>& crates, int steps) {
        for (int step = 0; step < steps; ++step) {
            Step();
            for (const Entity e : crates) {
                ASSERT_LT(std::fabs(Body(e).vel.x), RestingSpeed) << "entity " << e << " step " << step;
                ASSERT_LT(std::fabs(Body(e).vel.y), RestingSpeed) << "entity " << e << " step " << step;
            }
        }
    }
};

TEST_F(ContactSolverOverlapTest, ACratePlacedInTheFloorIsEasedOutWithoutSpeed) {
    for (const float depth : {0.5f, 5.0f, 15.0f}) {
        SCOPED_TRACE(depth);
        const Entity crate = Crate({850, FloorTop + 20 - depth});
        StepAtRest({crate}, 120);
        EXPECT_NEAR(FloorTop - (Body(crate).pos.y - 20), Slop, 0.005f);
        coordinator->DestroyEntity(crate);
        Step(10); // the floor's contact with the crate ends
    }
}

TEST_F(ContactSolverOverlapTest, CratesPlacedInsideEachOtherAreEasedApartWithoutSpeed) {
    const Entity left = Crate({835, FloorTop + 20 - Slop});
    const Entity right = Crate({865, FloorTop + 20 - Slop}); // 10 units inside the left one
    StepAtRest({left, right}, 120);
    const float overlap = 40 - (Body(right).pos.x - Body(left).pos.x);
    EXPECT_GE(overlap, 0.0f);
    EXPECT_LE(overlap, Slop + 0.005f);
    EXPECT_NEAR(Body(left).pos.y, Body(right).pos.y, 0.01f);
}

TEST_F(ContactSolverOverlapTest, AStackRestsWithinAFewThousandthsOfTheSlop) {
    std::vector<Entity> stack;
    for (int k = 0; k < 10; ++k) stack.push_back(Crate({850, FloorTop + 20 + 40.5f * static_cast<float>(k)}));
    Step(120);
    StepAtRest(stack, 180);
    EXPECT_NEAR(FloorTop - (Body(stack[0]).pos.y - 20), Slop, 0.005f);
    for (std::size_t k = 1; k < stack.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(40 - (Body(stack[k]).pos.y - Body(stack[k - 1]).pos.y), Slop, 0.005f);
        EXPECT_NEAR(Body(stack[k]).pos.x, 850.0f, 0.01f);
    }
}

} // namespace
