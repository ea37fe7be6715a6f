/*
 * Feeds scene text, good and broken, to the scene loader and checks two results: the entities and
 * components that end up in the coordinator, and the exact wording the loader prints on standard
 * error. Text goes to a temporary file, LoadSceneFile reads it into the game's store while
 * StreamCapture collects the messages, and the test then reads components back by entity id. Ids
 * run on from one load to the next, so a test that loads again and expects entity 0 calls ResetAll
 * first. The collision matrix, script field values and asset paths are reached through
 * RunningGame(), so a test sets the starting state it depends on there as well.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>
#include <limits>

#include "assets/AssetManager.h"
#include "audio/AudioRecords.h"
#include "physics/LayerTable.h"
#include "physics/PhysicsRecords.h"
#include "physics/Rigidbody.h"
#include "render/RenderRecords.h"
#include "scene/ScriptFieldTable.h"
#include "tests/scene/SceneFixture.h"
#include "video/VideoRecords.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One broken value in entity 0 ("Bad"): the message it prints, and what the spoiled key holds after.
struct BrokenValueCase {
    // Members for the "Components" object, without outer braces or a leading comma, because the
    // test splices them in straight after the "Name" member.
    const char* components;
    // Matched as a part of the output. The file, entity number and name in front of it are checked
    // separately, since the path changes from run to run.
    const char* message;
    // Runs after the load. Where the case also has a valid key beside the broken one, it checks
    // that this neighbour was still read.
    std::function<bool(Coordinator&)> keptDefault;
};

} // namespace

// A value of the wrong kind spoils only itself: it is named with the file, the entity, the component
// and the key, it keeps its default, and everything after it loads.
TEST_F(SceneFile, AWrongKindSpoilsOnlyItsOwnValue) {
    // Most rows pair a broken key with a valid one, such as a bad "mass" with "drag" 0.5, so that
    // giving up on the whole component would fail the row. The uuid row has no fixed default to
    // compare with, so it checks the lower bound of the ids given to a Transform without one. In
    // the last row the component itself has the wrong shape, and then it is not added at all.
    const BrokenValueCase cases[] = {
        {R"("Rigidbody2D":{"mass":"heavy","drag":0.5})",
         "Rigidbody2D: Field is not a float: mass (expected a number, found a string); it keeps its default",
         [](Coordinator& c) { return c.GetComponent<Rigidbody2D>(0).mass == 0 && c.GetComponent<Rigidbody2D>(0).drag == 0.5f; }},
        {R"("Rigidbody2D":{"static":1})", "Rigidbody2D: Field is not a boolean: static (expected true or false, found an integer)",
         [](Coordinator& c) { return !c.GetComponent<Rigidbody2D>(0).isStatic; }},
        {R"("Camera":{"zoom":"2.0","width":640})", "Camera: Field is not a float: zoom (expected a number, found a string)",
         [](Coordinator& c) { return c.GetComponent<Camera>(0).zoom == 0 && c.GetComponent<Camera>(0).width == 640; }},
        {R"("Transform":{"position":"up","scale":{"x":1,"y":2,"z":3}})",
         R"(Transform: "position" expected an object with "x", "y" and "z", found a string)",
         [](Coordinator& c) {
             return c.GetComponent<Transform>(0).position == vec3{0, 0, 0} && c.GetComponent<Transform>(0).scale == vec3{1, 2, 3};
         }},
        {R"("Transform":{"position":{"x":1,"y":true,"z":0}})", "Transform: Field is not a float: y (expected a number, found a boolean)",
         [](Coordinator& c) { return c.GetComponent<Transform>(0).position == vec3{1, 0, 0}; }},
        {R"("Transform":{"uuid":"abc"})", R"(Transform: "uuid" expected an integer, found a string)",
         [](Coordinator& c) { return c.GetComponent<Transform>(0).uuid >= 11610000u; }},
        {R"("Textbox":{"centerAligned":"true","text":"Hi"})",
         "Textbox: Field is not a boolean: centerAligned (expected true or false, found a string)",
         [](Coordinator& c) { return !c.GetComponent<Textbox>(0).centerAligned && c.GetComponent<Textbox>(0).text == "Hi"; }},
        {R"("Renderer":{"textureFile":5,"mesh":2})", R"(Renderer: "textureFile" expected a string, found an integer)",
         [](Coordinator& c) { return c.GetComponent<Renderer>(0).textureFile.empty() && c.GetComponent<Renderer>(0).mesh == 2; }},
        {R"("AABBCollider2D":{"isTrigger":1,"bounciness":0.25})",
         R"(AABBCollider2D: "isTrigger" expected true or false, found an integer)",
         [](Coordinator& c) {
             return !c.GetComponent<AABBCollider2D>(0).isTrigger && c.GetComponent<AABBCollider2D>(0).bounciness == 0.25f;
         }},
        {R"("Rigidbody2D":{"vel":[1,2],"mass":2})", R"(Rigidbody2D: "vel" expected an object with "x" and "y", found an array)",
         [](Coordinator& c) { return c.GetComponent<Rigidbody2D>(0).vel == vec2{0, 0} && c.GetComponent<Rigidbody2D>(0).mass == 2; }},
        {R"("Animation":{"spritesPerRow":"four","playOnce":true})",
         R"(Animation: "spritesPerRow" expected an integer, found a string)",
         [](Coordinator& c) { return c.GetComponent<Animation>(0).spritesPerRow == 0 && c.GetComponent<Animation>(0).playOnce; }},
        {R"("UI":[])", R"(entity 0 "Bad": "UI" expected an object, found an array)", [](Coordinator& c) { return !c.HasComponent<UI>(0); }},
    };
    for (const BrokenValueCase& c : cases) {
        SCOPED_TRACE(c.components);
        // Frees the ids of the case before, so that the broken entity is 0 and its follower 1 in
        // every round.
        C().ResetAll();
        const std::string path = Write(std::string(R"({"Entities":[{"Active":true,"Components":{"Name":{"name":"Bad"},)") +
                                       c.components + R"(}},{"Active":true,"Components":{"Name":{"name":"Next"}}}]})");
        // The capture is set up here and not through Load, because the expected message contains
        // the path, which Load does not return.
        StreamCapture errors(std::cerr);
        LoadSceneFile(path, game->Store());
        // The check stops after the entity's name because the text that follows differs: a comma
        // and the component for a bad key, a colon for a component of the wrong shape.
        EXPECT_TRUE(Contains(errors.Text(), "[SceneLoader] error: " + path + ", entity 0 \"Bad\"")) << errors.Text();
        EXPECT_TRUE(Contains(errors.Text(), c.message)) << errors.Text();
        EXPECT_TRUE(c.keptDefault(C()));
        // Fatal on failure, because the next line reads a component of entity 1, which must exist
        // for that.
        ASSERT_EQ(C().GetLivingEntityCount(), 2u) << "the entity after the bad one loads";
        EXPECT_EQ(C().GetComponent<Name>(1).name, "Next");
    }

    // The entity flag itself, and a matrix cell (named by its number), which keeps the file's default false.
    EXPECT_TRUE(Contains(Load(R"({"Entities":[{"Active":1}]})"), "Field is not a boolean: Active"));
    C().ResetAll();
    // The load before this one had no matrix, which turns every cell on. Finding cell 7 off
    // afterwards therefore shows that this load wrote it, and that the number 1 was not taken for
    // true.
    const std::string matrix = Load(R"({"Collision Matrix":{"7":1,"8":true}})");
    EXPECT_TRUE(Contains(matrix, "top level: Field is not a boolean: 7")) << matrix;
    EXPECT_FALSE(RunningGame().layers.collisionMatrix[7]);
    EXPECT_TRUE(RunningGame().layers.collisionMatrix[8]);
}

// A JSON integer where a float is expected is that number.
TEST_F(SceneFile, IntegersReadAsFloats) {
    // The empty result matters as much as the values: an integer in a float field must not draw a
    // message either.
    EXPECT_EQ(LoadEntity(R"("Rigidbody2D":{"mass":1,"drag":2},"Camera":{"zoom":2},"UI":{"rotation":90})"), "");
    EXPECT_EQ(C().GetComponent<Rigidbody2D>(0).mass, 1.0f);
    EXPECT_EQ(C().GetComponent<Rigidbody2D>(0).drag, 2.0f);
    EXPECT_EQ(C().GetComponent<Camera>(0).zoom, 2.0f);
    EXPECT_EQ(C().GetComponent<UI>(0).rotation, 90.0f);
}

// Names the loader does not know, assets that are not there and bodies away from their sprite are
// reported once per file and name, and change nothing else.
TEST_F(SceneFile, MistakesThatLoseNothingAreWarnedOnceWithTheNearestName) {
    // Registers the texture id, so that of the two asset references below only the font is unknown
    // and the texture must stay out of the output.
    RunningGame().assets.paths["known-texture"] = "../Assets/Images/known.png";
    // Holds three mistakes: a misspelt component, a misspelt key and an unknown font. The body
    // position equals the Transform position (100, 100), and the box from 80 to 120 encloses it,
    // so the placement checks have nothing to say here.
    const std::string entity = R"({"Active":true,"Components":{"Name":{"name":"Hero"},"Renderr":{"mesh":3},
        "Renderer":{"textureFile":"known-texture","sortingLayr":2},"Textbox":{"fontUUID":"no-such-font"},
        "Transform":{"position":{"x":100,"y":100,"z":0}},"Rigidbody2D":{"pos":{"x":100,"y":100}},
        "AABBCollider2D":{"min":{"x":80,"y":80},"max":{"x":120,"y":120}}}})";
    // The same entity twice: entity 1 repeats each mistake, which must not be reported a second
    // time.
    const std::string errors = Load(R"({"Entities":[)" + entity + "," + entity + "]}");
    const std::vector<std::string> expected = {
        R"(entity 0 "Hero": component "Renderr" is unknown and ignored; did you mean "Renderer"?)",
        R"(entity 0 "Hero", Renderer: key "sortingLayr" is unknown and ignored; did you mean "sortingLayer"?)",
        R"(entity 0 "Hero", Textbox: "fontUUID" names no font of the game: "no-such-font")",
    };
    for (const std::string& line : expected) {
        EXPECT_TRUE(Contains(errors, "[SceneLoader] warning: ")) << errors;
        EXPECT_TRUE(Contains(errors, line)) << errors;
    }
    EXPECT_FALSE(Contains(errors, "entity 1")) << "once per file and name: " << errors;
    EXPECT_FALSE(Contains(errors, "known-texture"));
    EXPECT_FALSE(Contains(errors, "Rigidbody2D")) << "the body sits on its sprite";
    // The repeated entity is still loaded in full; only its warnings are held back.
    EXPECT_EQ(C().GetComponent<Renderer>(1).textureFile, "known-texture");

    // A moved Transform whose body and box stayed behind.
    C().ResetAll();
    // Here the sprite is at (500, 300) while the body is at (100, 100) and the box ends at (120,
    // 120), so both placement warnings are due, one for the body and one for the box.
    const std::string moved = LoadEntity(R"("Name":{"name":"Crate"},"Transform":{"position":{"x":500,"y":300,"z":0}},
        "Rigidbody2D":{"pos":{"x":100,"y":100}},"AABBCollider2D":{"min":{"x":80,"y":80},"max":{"x":120,"y":120}})");
    EXPECT_TRUE(Contains(moved, R"(entity 0 "Crate": Rigidbody2D "pos" (100, 100) is not at the Transform position (500, 300))"))
        << moved;
    EXPECT_TRUE(Contains(moved, R"(AABBCollider2D box (80, 80) - (120, 120) does not hold the Transform position (500, 300))"))
        << moved;
}

TEST_F(SceneFile, NumbersTakeIntegersAndSaturate) {
    // The Transform is there to match the body's "pos" of (1, 2); a body away from its sprite
    // would be warned about and the output would not be empty. The drag 2.5e1 covers exponent
    // notation and reads as 25.
    EXPECT_EQ(LoadEntity(R"("Transform":{"position":{"x":1,"y":2,"z":0}},
                            "Rigidbody2D":{"mass":1.0,"drag":2.5e1,"pos":{"x":1,"y":2},"vel":{"x":-3,"y":0.5}})"),
              "");
    const Rigidbody2D& body = C().GetComponent<Rigidbody2D>(0);
    EXPECT_EQ(body.mass, 1.0f);
    EXPECT_EQ(body.drag, 25.0f);
    EXPECT_EQ(body.pos, (vec2{1, 2}));
    EXPECT_EQ(body.vel, (vec2{-3, 0.5f}));
    EXPECT_EQ(body.gravity, 0.0f) << "a missing gravity scale is 0, not the record default";

    // Numbers beyond the float range saturate instead of converting undefinedly.
    C().ResetAll();
    // The largest finite float is about 3.4e38, so 1e300 becomes infinity, and the negative value
    // keeps its sign.
    LoadEntity(R"("Rigidbody2D":{"mass":1e300,"pos":{"x":-1e300,"y":0}})");
    EXPECT_EQ(C().GetComponent<Rigidbody2D>(0).mass, std::numeric_limits<float>::infinity());
    EXPECT_EQ(C().GetComponent<Rigidbody2D>(0).pos.x, -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(body.alwaysForces.contains(GravityForceId));
    EXPECT_TRUE(body.alwaysForces.contains(DragForceId));
}

// What missing keys give, component by component.
TEST_F(SceneFile, MissingKeysGiveTheFileDefaults) {
    // Set before any entity exists: the layer belongs to the id's slot, so the load below must
    // find 7 there and leave it alone.
    C().SetLayer(0, 7);
    // The components are present but empty, apart from the two Animation keys that the derived
    // values below need.
    EXPECT_EQ(Load(R"({"Entities":[{"Components":{"Name":{},"Transform":{},"Renderer":{},"Textbox":{},
        "Camera":{},"UI":{},"Animation":{"spritesPerRow":4,"startFrame":3}}}]})"),
              "");
    EXPECT_FALSE(C().IsActive(0)) << "no \"Active\": inactive";
    EXPECT_EQ(C().GetLayer(0), 7) << "no \"Layer\": the slot keeps its value";
    EXPECT_EQ(C().GetComponent<Name>(0).name, "");
    const Transform& t = C().GetComponent<Transform>(0);
    // With no "uuid" in the file the Transform still gets an id, which must lie in this range,
    // both ends included.
    EXPECT_GE(t.uuid, 11610000u);
    EXPECT_LE(t.uuid, 11699999u);
    // A missing scale reads as 0 and not as 1, so a scene file has to spell the scale out for the
    // entity to have any size.
    EXPECT_EQ(t.scale, (vec3{0, 0, 0}));
    EXPECT_EQ(C().GetComponent<Renderer>(0).sortingLayer, 0);
    EXPECT_EQ(C().GetComponent<Textbox>(0).fontUUID, "");
    EXPECT_EQ(C().GetComponent<Textbox>(0).color, (vec3{0, 0, 0}));
    const Camera& camera = C().GetComponent<Camera>(0);
    EXPECT_EQ(camera.width, 0.0f);
    EXPECT_EQ(camera.zoom, 0.0f);
    EXPECT_EQ(camera.vignetteCenter, (vec2{0, 0}));
    const UI& ui = C().GetComponent<UI>(0);
    EXPECT_EQ(ui.position, (vec3{0, 0, 0}));
    EXPECT_EQ(ui.size, (vec2{0, 0}));
    EXPECT_EQ(ui.scale, (vec2{0, 0}));
    const Animation& a = C().GetComponent<Animation>(0);
    // Playback begins at "startFrame".
    EXPECT_EQ(a.currentFrame, 3u);
    // One row holds 4 sprites, so a frame is 1 / 4 = 0.25 of the sheet's width. The column count
    // is missing and reads as 0, which gives the infinite height checked next.
    EXPECT_EQ(a.frameWidth, 0.25f);
    EXPECT_TRUE(std::isinf(a.frameHeight)) << "a zero count divides to infinity";
    EXPECT_EQ(a.timePerFrame, 0.0);

    C().ResetAll();
    // Layers are kept in one byte: 260 - 256 = 4. A uuid of 0 counts as no uuid, so the Transform
    // gets one from the same range as if the key were missing.
    Load(R"({"Entities":[{"Layer":260,"Components":{"Transform":{"uuid":0}}}]})");
    EXPECT_EQ(C().GetLayer(0), 4);
    EXPECT_GE(C().GetComponent<Transform>(0).uuid, 11610000u);
}

TEST_F(SceneFile, ReadsEveryComponentAndRecordsTransformIds) {
    // The loader warns about asset ids the game does not know, so the four used below are
    // registered first; otherwise the output would not be empty.
    for (const char* uuid : {"tex-1", "clip-1", "vid-1", "font-1"}) RunningGame().assets.paths[uuid] = "../Assets/x";
    EXPECT_EQ(LoadEntity(R"(
        "Name":{"name":"Hero","prefabID":"p1","prefabPath":"Prefabs/hero.prefab"},
        "Transform":{"uuid":4000000000,"parentUUID":77,"position":{"x":1.5,"y":2.0,"z":-3.0},
                     "localScale":{"x":2.0,"y":2.0,"z":1.0}},
        "Renderer":{"mesh":1,"isAnimated":true,"textureFile":"tex-1","sortingLayer":259},
        "AudioSource":{"audioClipUUID":"clip-1","isPlaying":true,"isLooping":false},
        "VideoPlayer":{"videoClipUUID":"vid-1","playOnAwake":true},
        "Textbox":{"text":"Hi","fontUUID":"font-1","centerAligned":true,"color":{"x":0.5,"y":0.0,"z":1.0}},
        "ScriptComponent":{"className":"Game.Player"},
        "Camera":{"zoom":2.0,"isMainCamera":true,"bloomIntensity":3.5,"vignetteCenter":{"x":0.5,"y":1}})"),
              "");
    EXPECT_TRUE(C().IsActive(0));
    const Name& name = C().GetComponent<Name>(0);
    EXPECT_EQ(name.name, "Hero");
    EXPECT_EQ(name.prefabPath, "Prefabs/hero.prefab");
    const Transform& t = C().GetComponent<Transform>(0);
    // 4000000000 is beyond the signed 32-bit maximum of 2147483647 and fits only the unsigned
    // type, so a detour through a signed int would show here.
    EXPECT_EQ(t.uuid, 4000000000u);
    EXPECT_EQ(t.parentUUID, 77u);
    EXPECT_EQ(t.position, (vec3{1.5f, 2, -3}));
    EXPECT_EQ(t.localScale, (vec3{2, 2, 1}));
    // No Transform in this scene has the uuid 77. The load keeps the parent's id as given and
    // leaves the parent entity unset.
    EXPECT_EQ(t.parent, NoEntity);
    // The load also enters each uuid in this map from id to entity. The at() call throws when the
    // entry is missing, which fails the test.
    EXPECT_EQ(C().transformIdentities.at(4000000000u), 0u);
    const Renderer& r = C().GetComponent<Renderer>(0);
    EXPECT_EQ(r.mesh, 1);
    EXPECT_TRUE(r.isAnimated);
    EXPECT_EQ(r.textureFile, "tex-1");
    EXPECT_EQ(r.sortingLayer, 3) << "bytes keep the low 8 bits";
    const AudioSource& audio = C().GetComponent<AudioSource>(0);
    EXPECT_EQ(audio.audioClipUUID, "clip-1");
    EXPECT_TRUE(audio.isPlaying);
    EXPECT_FALSE(audio.isLooping);
    EXPECT_EQ(C().GetComponent<VideoPlayer>(0).videoClipUUID, "vid-1");
    EXPECT_TRUE(C().GetComponent<VideoPlayer>(0).playOnAwake);
    const Textbox& text = C().GetComponent<Textbox>(0);
    EXPECT_EQ(text.text, "Hi");
    EXPECT_EQ(text.fontUUID, "font-1");
    EXPECT_EQ(text.color, (vec3{0.5f, 0, 1}));
    EXPECT_EQ(C().GetComponent<ScriptComponent>(0).className, "Game.Player");
    const Camera& camera = C().GetComponent<Camera>(0);
    EXPECT_EQ(camera.zoom, 2.0f);
    EXPECT_TRUE(camera.isMainCamera);
    EXPECT_EQ(camera.bloomIntensity, 3.5f);
    EXPECT_EQ(camera.vignetteCenter, (vec2{0.5f, 1}));

    // A later load overwrites the entry of a uuid it meets again.
    Load(R"({"Entities":[{},{"Components":{"Transform":{"uuid":4000000000}}}]})");
    // There was no reset before this load, so entity 0 still lives and the two new entries become
    // entities 1 and 2. The uuid now leads to 2, the entity loaded last.
    EXPECT_EQ(C().transformIdentities.at(4000000000u), 2u);
}

// The file's component order does not matter: Transform is read before the collider.
TEST_F(SceneFile, ComponentsAreReadInFixedOrder) {
    // The collider is written before the Transform on purpose, because its offset can only be
    // worked out once the position is known.
    LoadEntity(R"("AABBCollider2D":{"min":{"x":100,"y":50},"max":{"x":140,"y":90},"bounciness":0.5},
                  "Transform":{"position":{"x":110.0,"y":60.0,"z":0.0}},
                  "Camera":{},"Name":{"name":"Box"})");
    const AABBCollider2D& box = C().GetComponent<AABBCollider2D>(0);
    // Size is max - min, (140 - 100, 90 - 50), and the center is halfway between the corners.
    EXPECT_EQ(box.size, (vec2{40, 40}));
    EXPECT_EQ(box.center, (vec2{120, 70}));
    // The offset is the center less the Transform position: (120 - 110, 70 - 60). With the
    // position not yet read it would come out as (120, 70).
    EXPECT_EQ(box.offset, (vec2{10, 10}));
    EXPECT_EQ(box.bounciness, 0.5f);
    EXPECT_EQ(C().GetComponent<Name>(0).name, "Box");

    // Reported in reading order: the body's mistake before the camera's, whatever the file's order.
    C().ResetAll();
    const std::string errors = LoadEntity(R"("Camera":{"zoom":"1"},"Rigidbody2D":{"mass":"1"},"Renderer":{})");
    const auto body = errors.find("Field is not a float: mass"), camera = errors.find("Field is not a float: zoom");
    // Both searches must succeed before they are compared: npos is the largest value of its type,
    // so a missing camera message would let the order check pass.
    ASSERT_NE(body, std::string::npos) << errors;
    ASSERT_NE(camera, std::string::npos) << errors;
    EXPECT_LT(body, camera);
    // A component with a bad value is still added; only that value is lost.
    EXPECT_TRUE(C().HasComponent<Renderer>(0));
    EXPECT_TRUE(C().HasComponent<Rigidbody2D>(0));
    EXPECT_TRUE(C().HasComponent<Camera>(0));
}

TEST_F(SceneFile, CollisionMatrixCellsAndLayers) {
    auto& cells = RunningGame().layers.collisionMatrix;
    // A cell's number is row * 16 + column, so 37 = 2 * 16 + 5. There are 256 cells, and the key
    // "300" lies past the last one and must change nothing.
    Load(R"({"Collision Matrix":{"0":true,"37":true,"255":false,"300":true}})");
    EXPECT_TRUE(cells[0]);
    EXPECT_TRUE(cells[37]) << "row 2, column 5";
    // Cells the matrix does not list are off, just like the one listed as false.
    for (std::size_t i = 1; i < 256; ++i) {
        if (i == 37) continue;
        EXPECT_FALSE(cells[i]) << i;
    }

    Load(R"({"Entities":[]})");
    for (bool cell : cells) EXPECT_TRUE(cell) << "a scene without a matrix re-enables every cell";

    // The layer a file gives takes part in the collision test.
    C().ResetAll();
    // Only cell 82 = 5 * 16 + 2 is on. Its mirror, cell 37 for row 2 and column 5, is not listed
    // and so is off. Entity 0 is on layer 2 and entity 1 on layer 5, and asked in that order they
    // must not collide: the matrix is not made symmetric on loading.
    Load(R"({"Entities":[{"Layer":2},{"Layer":5}],"Collision Matrix":{"82":true}})");
    EXPECT_FALSE(LayersAllowCollision(RunningGame().layers, C(), 0, 1)) << "cell (2, 5) false";
    EXPECT_TRUE(cells[82]) << "cell (5, 2)";
}

TEST_F(SceneFile, ScriptParametersAreStoredByType) {
    // Each parameter is named after what it tries out: one per value type, then an unknown type, a
    // missing value, a repeated name and a value of the wrong kind. The message looked for below
    // comes from "bad", whose text "nine" is no Int.
    const std::string errors = LoadEntity(R"("ScriptComponent":{"className":"A","parameters":{
        "speed":{"type":"Float","value":2.5},
        "ratio":{"type":"Double","value":3},
        "alive":{"type":"Bool","value":true},
        "small":{"type":"Short","value":70000},
        "count":{"type":"Int","value":-3},
        "big":{"type":"Long","value":-5000000000},
        "huge":{"type":"ULong","value":18446744073709551615},
        "target":{"type":"Entity","value":12},
        "dir":{"type":"Vector2","value":{"x":1.0,"y":2.0}},
        "odd":{"type":"Weird","value":4},
        "novalue":{"type":"Int"},
        "count":{"type":"Int","value":9},
        "bad":{"type":"Int","value":"nine"}}})");
    EXPECT_TRUE(Contains(errors, "\"value\"")) << errors;
    const EntityFieldValues& fields = RunningGame().fieldValues.at(0);
    auto bytesOf = [&](const char* name) { return fields.at(name).buffer; };
    // Puts the first eight bytes together with byte 0 as the lowest, whatever the byte order of
    // the machine. Types narrower than eight bytes must leave the rest at zero for the comparisons
    // below to hold.
    auto asU64 = [&](const char* name) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | bytesOf(name)[i];
        return v;
    };
    EXPECT_EQ(fields.at("speed").typeName, "Float");
    EXPECT_EQ(fields.at("speed").fieldName, "speed");
    // The four bytes of the float's bit pattern, widened to 64 bits, so this also checks that
    // bytes 4 to 7 are zero.
    EXPECT_EQ(asU64("speed"), std::bit_cast<std::uint32_t>(2.5f));
    EXPECT_EQ(asU64("ratio"), std::bit_cast<std::uint64_t>(3.0));
    EXPECT_EQ(asU64("alive"), 1u);
    // A Short keeps the low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(asU64("small"), 70000u & 0xFFFFu);
    // The first "count" was -3, whose bytes are mostly 0xFF; any of them left behind by the second
    // value would show here.
    EXPECT_EQ(asU64("count"), 9u) << "a second member of the same name replaces the first";
    // -5000000000 does not fit 32 bits, so the value has to pass through a 64-bit type all the
    // way.
    EXPECT_EQ(asU64("big"), static_cast<std::uint64_t>(-5000000000LL));
    EXPECT_EQ(asU64("huge"), ~std::uint64_t{0});
    EXPECT_EQ(asU64("target"), 12u);
    EXPECT_EQ(fields.at("dir").typeName, "Vector2");
    EXPECT_EQ(asU64("dir"), 0u) << "vectors restore no value";
    // A type name the loader does not know keeps its entry, under the type "None".
    EXPECT_EQ(fields.at("odd").typeName, "None");
    // A parameter without a "value" gets no entry, whereas one whose value is of the wrong kind,
    // like "bad" below, is kept with zero bytes.
    EXPECT_FALSE(fields.contains("novalue"));
    EXPECT_EQ(asU64("bad"), 0u);
    for (const auto& [name, value] : fields)
        for (std::size_t i = 8; i < 16; ++i) EXPECT_EQ(value.buffer[i], 0) << name;

    // Without usable parameters the entity still gets its (empty) entry.
    RunningGame().fieldValues.erase(0);
    // The entry of entity 0 was erased just before, so finding one again after this load proves
    // that the load created it.
    C().ResetAll();
    LoadEntity(R"("ScriptComponent":{"className":"A","parameters":[1,2]})");
    EXPECT_TRUE(RunningGame().fieldValues.at(0).empty());
}

// JSON of shapes the format does not describe never crashes and reads as missing, with a message
// naming the file and the key.
TEST_F(SceneFile, WrongShapesReadAsMissing) {
    struct ShapeCase {
        const char* json;
        // The part of the message that identifies the place; the test also requires the file's
        // path in the output.
        const char* key;
        // How many entities must live after the load. An entry of the wrong kind still takes its
        // id.
        std::uint32_t entities;
    };
    // In the first two rows nothing can be read as a list of entities, so none are made. In the
    // third, the number 5 becomes an entity without components and the entry after it loads,
    // giving 2. The AudioSource row has no wrong value: there it is the missing clip key that is
    // reported.
    const ShapeCase cases[] = {
        {R"([1,2,3])", "root", 0},
        {R"({"Entities":{"a":1}})", "\"Entities\"", 0},
        {R"({"Entities":[5,{"Active":true}]})", "entity 0", 2},
        {R"({"Entities":[{"Components":[1]}]})", "\"Components\"", 1},
        {R"({"Entities":[{"Components":{"Transform":"here"}}]})", "\"Transform\"", 1},
        {R"({"Entities":[{"Components":{"AudioSource":{"isPlaying":true}}}]})", "\"audioClipUUID\"", 1},
        {R"({"Entities":[{"Components":{"VideoPlayer":{"videoClipUUID":3}}}]})", "\"videoClipUUID\"", 1},
        {R"({"Entities":[{"Components":{"AABBCollider2D":{"bounciness":"high"}}}]})", "\"bounciness\"", 1},
        {R"({"Entities":[{"Components":{"Renderer":{"mesh":"quad","sortingLayer":2.5}}}]})", "\"mesh\"", 1},
        {R"({"Entities":[{"Layer":"top"}]})", "\"Layer\"", 1},
        {R"({"Entities":[{"Components":{"Transform":{"uuid":-1.5}}}]})", "\"uuid\"", 1},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.json);
        C().ResetAll();
        C().SetLayer(0, 16);
        const std::string path = Write(c.json);
        StreamCapture errors(std::cerr);
        LoadSceneFile(path, game->Store());
        EXPECT_TRUE(Contains(errors.Text(), path)) << errors.Text();
        EXPECT_TRUE(Contains(errors.Text(), c.key)) << errors.Text();
        EXPECT_EQ(C().GetLivingEntityCount(), c.entities);
    }
    C().ResetAll();
    // A layer put in the slot beforehand, so that the unusable "top" can be seen to leave it as it
    // was, the same as a missing key.
    C().SetLayer(0, 16);
    Load(R"({"Entities":[{"Layer":"top","Components":{"Renderer":{"mesh":"quad","sortingLayer":2.5},
        "AudioSource":{},"Transform":{"uuid":-1.5}}}]})");
    EXPECT_EQ(C().GetLayer(0), 16);
    EXPECT_EQ(C().GetComponent<Renderer>(0).mesh, 0);
    // 2.5 is not rounded or cut to 2: a fraction where an integer is expected counts as missing.
    EXPECT_EQ(C().GetComponent<Renderer>(0).sortingLayer, 0);
    EXPECT_EQ(C().GetComponent<AudioSource>(0).audioClipUUID, "");
    EXPECT_GE(C().GetComponent<Transform>(0).uuid, 11610000u);
}

TEST_F(SceneFile, UnreadableOrInvalidFilesGiveAnEmptyScene) {
    // A trailing comma, a comment, NaN, an empty file and a raw NUL byte inside a string. The NUL
    // is joined on as a character because a string built from a plain literal would end there.
    const std::string invalid[] = {R"({"Entities":[{},]})", R"({"Entities":[{"Active":true} // c
        ]})", R"({"a":NaN})", "",
                                   std::string(R"({"Entities":[{"Tag":"a)") + '\0' + R"(b"}]})"};
    for (const std::string& json : invalid) {
        SCOPED_TRACE(json);
        C().ResetAll();
        // Turned off first, so that cell 200 being on afterwards shows that a failed load still
        // sets the matrix back to all on.
        RunningGame().layers.collisionMatrix.fill(false);
        const std::string errors = Load(json);
        // In the first text a complete entity stands before the error, and it must not be left
        // behind: a file loads as a whole or not at all.
        EXPECT_EQ(C().GetLivingEntityCount(), 0u);
        EXPECT_TRUE(RunningGame().layers.collisionMatrix[200]);
        EXPECT_TRUE(Contains(errors, "not valid JSON")) << errors;
    }
    // A path that names no file, a folder, a device that never ends, a file beyond the bound (sparse,
    // so nothing is written) and a file of another kind: each is named with what is wrong, at once.
    std::filesystem::create_directories(dir / "Folder.scene");
    std::ofstream(dir / "Huge.scene").close();
    // One byte over the limit: 256 * 1024 * 1024 + 1 = 268435457, the number expected in the
    // message below.
    std::filesystem::resize_file(dir / "Huge.scene", MaxSceneFileBytes + 1);
    // The length is passed explicitly, as the string would otherwise end at the first NUL and the
    // file would be empty.
    Write(std::string("\0\0\0\x01binary", 10), "Binary.scene");
    // The JSON text takes offsets 0 to 15 and is complete; the NUL at offset 16 alone makes the
    // file invalid.
    Write(std::string("{\"Entities\": []}\0", 17), "Trailing.scene");
    const std::pair<std::string, std::string> unreadable[] = {
        {(dir / "missing.scene").string(), "Cannot read scene file: " + (dir / "missing.scene").string() +
                                               " (No such file or directory)"},
        {(dir / "Folder.scene").string(), "Cannot read scene file: " + (dir / "Folder.scene").string() + " (a directory)"},
        {"/dev/zero", "Cannot read scene file: /dev/zero (not a regular file: a device, pipe or socket)"},
        {(dir / "Huge.scene").string(), " (268435457 bytes, more than the 256 MB a scene file may hold)"},
        {(dir / "Binary.scene").string(), (dir / "Binary.scene").string() + " is not valid JSON (offset 0): it holds "
                                              "a NUL byte, so it is not text (a scene file is JSON text in UTF-8)"},
        {(dir / "Trailing.scene").string(), " is not valid JSON (offset 16): it holds a NUL byte"},
    };
    for (const auto& [path, message] : unreadable) {
        SCOPED_TRACE(path);
        C().ResetAll();
        RunningGame().layers.collisionMatrix.fill(false);
        StreamCapture errors(std::cerr);
        // Called directly because Load would write a file of its own, while these paths must be
        // opened as they are.
        LoadSceneFile(path, game->Store());
        EXPECT_EQ(C().GetLivingEntityCount(), 0u);
        EXPECT_TRUE(RunningGame().layers.collisionMatrix[200]);
        EXPECT_TRUE(Contains(errors.Text(), "[SceneLoader] error: ")) << errors.Text();
        EXPECT_TRUE(Contains(errors.Text(), message)) << errors.Text();
    }
}

// Nesting a million levels deep is valid JSON; reading it must not exhaust the stack. Files nested
// deeper than the quick parser goes are read again from the start, so text the first attempt had
// already read (an escaped name, changed in place) still reads as written, from a file as from memory.
TEST_F(SceneFile, DeeplyNestedValuesLoad) {
    // The root object, the "Entities" array and the entity add three levels around the tag, so 253
    // and 254 give 256 and 257 levels in all.
    for (const std::size_t depth : {std::size_t{250}, std::size_t{253}, std::size_t{254}, std::size_t{1000000}}) {
        SCOPED_TRACE(depth);
        const std::string tag = std::string(depth, '[') + std::string(depth, ']');
        // The raw string keeps the escape as six characters for the loader to decode. The escaped
        // name stands before the deep value, so it has been read by the time the nesting gets
        // deep.
        const std::string json = R"({"Entities":[{"Active":true,"Components":{"Name":{"name":"de\u0065p"}}},)"
                                 R"({"Active":true,"Tag":)" + tag + R"(}]})";
        C().ResetAll();
        EXPECT_EQ(Load(json), "");
        ASSERT_EQ(C().GetLivingEntityCount(), 2u);
        EXPECT_EQ(C().GetComponent<Name>(0).name, "deep");
        C().ResetAll();
        // A fresh, writable copy for each depth, so that json itself stays as written.
        std::string text = json;
        LoadSceneText(text, "memory.scene", game->Store());
        ASSERT_EQ(C().GetLivingEntityCount(), 2u);
        EXPECT_EQ(C().GetComponent<Name>(0).name, "deep");
    }
    C().ResetAll();
    // A million open brackets that are never closed: this must end in an error message, just as
    // the valid text must end in a scene.
    const std::string errors = Load(R"({"Entities":[{"Tag":)" + std::string(1000000, '[') + "}]}");
    EXPECT_EQ(C().GetLivingEntityCount(), 0u);
    EXPECT_TRUE(Contains(errors, "not valid JSON")) << errors;
}

TEST_F(SceneFile, TextStopsAtTheFirstNul) {
    // An escaped NUL is valid JSON, unlike the raw NUL byte that makes a file invalid, so the
    // entity loads and only the name is cut short.
    LoadEntity(R"("Name":{"name":"ab\u0000cd"})");
    EXPECT_EQ(C().GetComponent<Name>(0).name, "ab");
}

// More entries than entity ids: the ids run out, the rest is reported, the matrix is still read.
TEST_F(SceneFile, EntriesBeyondTheLastIdAreReportedAndSkipped) {
    std::string json = R"({"Entities":[)";
    // Three entries more than there are ids, each an empty object, which is enough to take an id.
    for (std::uint32_t i = 0; i < MaxEntities + 3; ++i) json += i ? ",{}" : "{}";
    json += R"(],"Collision Matrix":{"1":true}})";
    const std::string errors = Load(json);
    EXPECT_EQ(C().GetLivingEntityCount(), MaxEntities);
    // Entries are numbered from 0, so this one is the 2001st.
    EXPECT_TRUE(Contains(errors, "no free entity id for entity 2000")) << errors;
    // The matrix follows the surplus entries in the file. Cell 1 on and cell 0 off can only come
    // from reading it, since a scene without a matrix would turn both on.
    EXPECT_TRUE(RunningGame().layers.collisionMatrix[1]);
    EXPECT_FALSE(RunningGame().layers.collisionMatrix[0]);
}

// The demo game's own scenes are free of mistakes: loading them prints nothing at all.
TEST(DemoScenes, LoadWithoutAWord) {
    GameContext game;
    // Has to come before the loads: without the scanned ids, each asset a scene names would be
    // reported as unknown and the output would not be empty.
    AssetManager::ScanAssets(RunningGame().assets, VESK_DEMO_ASSETS);
    for (const auto& entry : std::filesystem::directory_iterator(VESK_DEMO_ASSETS "/Scenes")) {
        if (entry.path().extension() != ".scene") continue;
        SCOPED_TRACE(entry.path().string());
        // Each scene starts from id 0 with nothing left from the one before, so the result does
        // not depend on the order in which the directory lists the files.
        game.coordinator.ResetAll();
        StreamCapture errors(std::cerr);
        LoadSceneFile(entry.path().string(), game.Store());
        EXPECT_EQ(errors.Text(), "");
    }
}
