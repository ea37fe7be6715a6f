/*
 * These constant tables describe how scene text maps onto component records. Each Field pairs a
 * text key with a value kind and, where the value goes straight into a member, a member pointer;
 * some also carry a fourth value such as "texture" and a script block of property name, type,
 * getter, optional setter and note. Each ComponentTable ties one field array to its record and to
 * the make and finish hooks that handle what plain field reading cannot. The macro at the end
 * lists the tables, and RegisterEngineRecords expands it to register each table's RecordType, so a
 * new table has to be added there as well.
 */
#pragma once
// The engine's components, one table each, in the order the loader reads them. Every record header
// is included here and nowhere else in the tables.
#include "audio/AudioRecords.h"
#include "ecs/Components.h"
#include "physics/PhysicsRecords.h"
#include "render/RenderRecords.h"
#include "statemachine/StateMachineRecord.h"
#include "tilemap/TilemapRecord.h"
#include "video/VideoRecords.h"
#include "scene/ComponentTable.h"

namespace vesk::tables {

using K = FieldKind;

// Laid out as tables, one field a line.
// clang-format off

// Read by the table's own hooks: "name" names the entity before "prefabPath" is read.
inline constexpr Field<Name> NameFields[] = {
    {"name", K::Text}, {"prefabID", K::Text}, {"prefabPath", K::Text}};

// "uuid" and "parentUUID" have no member pointer, so the table gives them no destination of their
// own. The nullptr in the entries below fills the fourth place, because initialisation is by
// position and the script block comes fifth. The local fields stop at the member pointer and so
// describe no script property.
inline constexpr Field<Transform> TransformFields[] = {
    {"uuid", K::Integer},
    {"parentUUID", K::Integer},
    {"position", K::Vec3, &Transform::position, nullptr,
     {"Translation", "Vector3", "TransformComponent_GetTranslation", "TransformComponent_SetTranslation"}},
    {"scale", K::Vec3, &Transform::scale, nullptr,
     {"Scale", "Vector3", "TransformComponent_GetScale", "TransformComponent_SetScale"}},
    {"rotation", K::Vec3, &Transform::rotation, nullptr,
     {"Rotation", "Vector3", "TransformComponent_GetRotation", "TransformComponent_SetRotation",
      "Degrees; only z turns the entity."}},
    {"localPosition", K::Vec3, &Transform::localPosition},
    {"localScale", K::Vec3, &Transform::localScale},
    {"localRotation", K::Vec3, &Transform::localRotation},
};

// Only "textureFile" fills the fourth place here, with "texture"; the other entries leave it at
// its default. Mesh handles are not listed, since they are made at run time.
inline constexpr Field<Renderer> RendererFields[] = {
    {"mesh", K::Integer, &Renderer::mesh},
    {"isAnimated", K::Bool, &Renderer::isAnimated},
    {"textureFile", K::Text, &Renderer::textureFile, "texture"},
    {"sortingLayer", K::Byte, &Renderer::sortingLayer},
};

// The two entries with an empty key and {} for the member stand for no text and no stored field:
// they exist to describe the script properties SizeX and SizeY. Both name a getter and no setter.
// The note on "min" speaks of both corners, so it holds for "max" too.
inline constexpr Field<AABBCollider2D> AABBCollider2DFields[] = {
    {"bounciness", K::Number, &AABBCollider2D::bounciness, nullptr,
     {"Bounciness", "float", "AABBColliderComponent_GetBounciness", "AABBColliderComponent_SetBounciness"}},
    {"isTrigger", K::Bool, &AABBCollider2D::isTrigger, nullptr,
     {"IsTrigger", "bool", "AABBColliderComponent_GetIsTrigger", "AABBColliderComponent_SetIsTrigger"}},
    {"min", K::Vec2, &AABBCollider2D::min, nullptr,
     {"Min", "Vector2", "AABBColliderComponent_GetMin", "AABBColliderComponent_SetMin",
      "New corners hold until the body next moves, when the box is rebuilt from its size."}},
    {"max", K::Vec2, &AABBCollider2D::max, nullptr,
     {"Max", "Vector2", "AABBColliderComponent_GetMax", "AABBColliderComponent_SetMax"}},
    {"", K::Number, {}, nullptr, {"SizeX", "float", "AABBColliderComponent_GetSizeX"}},
    {"", K::Number, {}, nullptr, {"SizeY", "float", "AABBColliderComponent_GetSizeY"}},
};

// Text key, member and script name are independent: "gravity" fills Rigidbody2D::gravity but
// scripts see GravityScale, and "static" fills isStatic because static is a C++ keyword. Renaming
// one leaves the others as they are. The getter and setter names are plain strings the compiler
// does not check, so keep irregular ones such as Rigidbody2DComponent_SetGravityScale exactly as
// spelled. The last entry, Simulated, has no key or member and is described for scripts alone.
inline constexpr Field<Rigidbody2D> Rigidbody2DFields[] = {
    {"pos", K::Vec2, &Rigidbody2D::pos, nullptr,
     {"Position", "Vector2", "Rigidbody2DComponent_GetRBPosition", "Rigidbody2DComponent_SetRBPosition",
      "Setting the position moves the transform and the collider at once."}},
    {"vel", K::Vec2, &Rigidbody2D::vel, nullptr,
     {"Velocity", "Vector2", "Rigidbody2DComponent_GetRBVelocity", "Rigidbody2DComponent_SetRBVelocity"}},
    {"mass", K::Float, &Rigidbody2D::mass, nullptr,
     {"Mass", "float", "Rigidbody2DComponent_GetRBMass", "Rigidbody2DComponent_SetRBMass"}},
    {"drag", K::Float, &Rigidbody2D::drag, nullptr,
     {"Drag", "float", "Rigidbody2DComponent_GetRBDrag", "Rigidbody2DComponent_SetRBDrag"}},
    {"gravity", K::Float, &Rigidbody2D::gravity, nullptr,
     {"GravityScale", "float", "Rigidbody2DComponent_GetRBGravityScale", "Rigidbody2DComponent_SetGravityScale"}},
    {"static", K::StrictBool, &Rigidbody2D::isStatic, nullptr,
     {"IsStatic", "bool", "Rigidbody2DComponent_IsRBStatic", "Rigidbody2DComponent_SetRBStatic"}},
    {"kinematic", K::StrictBool, &Rigidbody2D::kinematic, nullptr,
     {"IsKinematic", "bool", "Rigidbody2DComponent_IsRBKinematic", "Rigidbody2DComponent_SetRBKinematic"}},
    {"grounded", K::StrictBool, &Rigidbody2D::grounded},
    {"friction", K::KeptNumber, &Rigidbody2D::friction},
    {"", K::Bool, {}, nullptr,
     {"Simulated", "bool", "Rigidbody2DComponent_GetSimulated", "Rigidbody2DComponent_SetSimulated",
      "False takes the body out of the physics step and ends its contacts (exits are sent); it is still drawn."}},
};

// No entry has a script block, so the table describes no script properties even though
// AnimationTable sets a scriptType.
inline constexpr Field<Animation> AnimationFields[] = {
    {"spritesPerRow", K::Integer, &Animation::spritesPerRow},
    {"spritesPerCol", K::Integer, &Animation::spritesPerCol},
    {"numFrames", K::Integer, &Animation::numFrames},
    {"startFrame", K::Integer, &Animation::startFrame},
    {"endFrame", K::Integer, &Animation::endFrame},
    {"timePerFrame", K::Number, &Animation::timePerFrame},
    {"isLooping", K::Bool, &Animation::isLooping},
    {"playOnce", K::StrictBool, &Animation::playOnce},
};

// DestroyEntityNow later uses the clip UUID stored here to stop the entity's sound.
inline constexpr Field<AudioSource> AudioSourceFields[] = {
    {"audioClipUUID", K::RequiredText, &AudioSource::audioClipUUID, "sound"},
    {"isPlaying", K::Bool, &AudioSource::isPlaying},
    {"isLooping", K::Bool, &AudioSource::isLooping},
};

// "parameters" is read by the table's hook: the start values of the script's fields.
inline constexpr Field<ScriptComponent> ScriptComponentFields[] = {
    {"className", K::Text, &ScriptComponent::className},
    {"parameters", K::Object},
};

// Position is a Vec3 while scale and size are Vec2; the kind must agree with the type of the
// member it points at.
inline constexpr Field<UI> UIFields[] = {
    {"position", K::Vec3, &UI::position},
    {"scale", K::Vec2, &UI::scale},
    {"size", K::Vec2, &UI::size},
    {"rotation", K::Float, &UI::rotation},
};

// Of these fields only "isPlaying" has a script block, with both a getter and a setter; the rest
// are described for scene text alone.
inline constexpr Field<VideoPlayer> VideoPlayerFields[] = {
    {"videoClipUUID", K::RequiredText, &VideoPlayer::videoClipUUID, "video"},
    {"isPlaying", K::Bool, &VideoPlayer::isPlaying, nullptr,
     {"IsPlaying", "bool", "VideoPlayerComponent_GetIsPlaying", "VideoPlayerComponent_SetIsPlaying"}},
    {"playOnAwake", K::Bool, &VideoPlayer::playOnAwake},
    {"isLooping", K::Bool, &VideoPlayer::isLooping},
};

// Textbox::glyphMeshes is left out because it holds mesh ids of the running game, which
// DestroyEntityNow releases; such ids would mean nothing in a saved scene.
inline constexpr Field<Textbox> TextboxFields[] = {
    {"color", K::Vec3, &Textbox::color},
    {"text", K::Text, &Textbox::text},
    {"fontUUID", K::Text, &Textbox::fontUUID, "font"},
    {"centerAligned", K::StrictBool, &Textbox::centerAligned},
};

// Each key has the same spelling as its member, but the match is by hand: renaming the member does
// not rename the key, and changing the key stops existing scene text from matching it.
inline constexpr Field<Camera> CameraFields[] = {
    {"zoom", K::Float, &Camera::zoom},
    {"width", K::Float, &Camera::width},
    {"height", K::Float, &Camera::height},
    {"isMainCamera", K::StrictBool, &Camera::isMainCamera},
    {"isActive", K::StrictBool, &Camera::isActive},
    {"bloomIntensity", K::Float, &Camera::bloomIntensity},
    {"vignetteStrength", K::Float, &Camera::vignetteStrength},
    {"vignetteSoftness", K::Float, &Camera::vignetteSoftness},
    {"vignetteCenter", K::Vec2, &Camera::vignetteCenter},
};

// "States" is read by the table's hook: the machine's states, built in or C# classes.
inline constexpr Field<StateMachineComponent> StateMachineFields[] = {
    {"States", K::TextList},
    {"Initial", K::Text, &StateMachineComponent::initialState},
};

// In the first entry "map" appears twice with different roles: first as the text key, then as the
// fourth value, in the place where RendererFields has "texture".
inline constexpr Field<Tilemap> TilemapFields[] = {
    {"map", K::Text, &Tilemap::map, "map"},
    {"scale", K::KeptNumber, &Tilemap::scale},
    {"collisionLayer", K::Byte, &Tilemap::collisionLayer},
};

// The special rules of some components, beyond reading their fields (in SceneLoader.cpp).
Name MakeName(FieldReader& in);
// A make hook gets only the reader and returns the record by value, so work that needs the entity
// or the coordinator has to wait for the finish hook.
Transform MakeTransform(FieldReader& in);
// The finish hooks share one parameter list: the reader, the record by reference, the coordinator
// and the entity. Keep it the same for a new one, since the table stores its address. The record
// is not const, so a hook can still correct it.
void FinishTransform(FieldReader&, Transform& t, Coordinator& coordinator, Entity entity);
void FinishCollider(FieldReader&, AABBCollider2D& box, Coordinator& coordinator, Entity entity);
void FinishBody(FieldReader&, Rigidbody2D& body, Coordinator&, Entity);
void FinishAnimation(FieldReader&, Animation& a, Coordinator&, Entity);
// This hook needs the reader as well as the entity, because "parameters" has no member pointer in
// ScriptComponentFields.
void FinishScript(FieldReader& in, ScriptComponent&, Coordinator&, Entity entity);
// "States" has no member pointer either, so the list reaches the machine through this hook, while
// "Initial" goes straight to initialState.
void FinishStateMachine(FieldReader& in, StateMachineComponent& machine, Coordinator&, Entity entity);

// Name and Transform are the two tables that set both always and make. PrefabLibrary::Copy relies
// on both records: it fetches them from each loaded entity without checking that they exist.
// Taking the address of a hook defined elsewhere is still a constant expression, so the table can
// be constexpr.
inline constexpr ComponentTable<Name> NameTable{
    .name = "Name", .fields = NameFields, .always = true, .make = &MakeName};
// Designated initialisers must follow the order in which ComponentTable declares its members, so a
// new one has to go in its proper place: scriptType before always, always before make, make before
// finish.
inline constexpr ComponentTable<Transform> TransformTable{.name = "Transform",
                                                          .fields = TransformFields,
                                                          .scriptType = "Transform",
                                                          .always = true,
                                                          .make = &MakeTransform,
                                                          .finish = &FinishTransform};
inline constexpr ComponentTable<Renderer> RendererTable{
    .name = "Renderer", .fields = RendererFields, .scriptType = "Renderer"};
// The name is what the component is called in the tables and the scriptType is set separately;
// here they are equal, but neither is derived from the other.
inline constexpr ComponentTable<AABBCollider2D> AABBCollider2DTable{
    .name = "AABBCollider2D", .fields = AABBCollider2DFields, .scriptType = "AABBCollider2D", .finish = &FinishCollider};
// This is the only table that sets copyDefaults; the others leave it at its default.
inline constexpr ComponentTable<Rigidbody2D> Rigidbody2DTable{.name = "Rigidbody2D",
                                                              .fields = Rigidbody2DFields,
                                                              .scriptType = "Rigidbody2D",
                                                              .copyDefaults = true,
                                                              .finish = &FinishBody};
inline constexpr ComponentTable<Animation> AnimationTable{
    .name = "Animation", .fields = AnimationFields, .scriptType = "Animation", .finish = &FinishAnimation};
// Name, AudioSource and Textbox are deliberately not testable from scripts.
inline constexpr ComponentTable<AudioSource> AudioSourceTable{.name = "AudioSource", .fields = AudioSourceFields};
// The finish hook is required for this table to be complete, since the field array alone gives
// "parameters" nowhere to go.
inline constexpr ComponentTable<ScriptComponent> ScriptComponentTable{
    .name = "ScriptComponent", .fields = ScriptComponentFields, .scriptType = "ScriptComponent", .finish = &FinishScript};
inline constexpr ComponentTable<UI> UITable{.name = "UI", .fields = UIFields, .scriptType = "UI"};
inline constexpr ComponentTable<VideoPlayer> VideoPlayerTable{
    .name = "VideoPlayer", .fields = VideoPlayerFields, .scriptType = "VideoPlayer"};
inline constexpr ComponentTable<Textbox> TextboxTable{.name = "Textbox", .fields = TextboxFields};
inline constexpr ComponentTable<Camera> CameraTable{.name = "Camera", .fields = CameraFields, .scriptType = "Camera"};
// Sets a finish hook but no scriptType. RegisterEngineRecords registers this record fourth,
// although the table comes next to last here, so the place in this list does not decide its id.
inline constexpr ComponentTable<StateMachineComponent> StateMachineTable{
    .name = "StateMachine", .fields = StateMachineFields, .finish = &FinishStateMachine};
// RegisterEngineRecords names this record nowhere in its handwritten list, so it gets its id from
// the macro expansion, after the handwritten ones.
inline constexpr ComponentTable<Tilemap> TilemapTable{.name = "Tilemap", .fields = TilemapFields, .scriptType = "Tilemap"};

// Every table, in reading order (the loader's catalogue lists them in this order too).
#define VESK_ENGINE_COMPONENT_TABLES(X)                                                                      \
    X(NameTable) X(TransformTable) X(RendererTable) X(AABBCollider2DTable) X(Rigidbody2DTable)               \
    X(AnimationTable) X(AudioSourceTable) X(ScriptComponentTable) X(UITable) X(VideoPlayerTable)             \
    X(TextboxTable) X(CameraTable) X(StateMachineTable) X(TilemapTable)
// clang-format on

} // namespace vesk::tables
