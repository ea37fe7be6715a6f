#version 450 core
// The last pass while the UI image is empty, straight into the window: bloom (the scene plus its
// blurred bright part) and the vignette, as in compose. The software rasteriser runs both sides of
// a branch, so the UI's absence is a program of its own rather than a test.
in vec2 vUV;
in vec2 vFromCentre;
flat in vec2 vLayers;
flat in vec3 vPost;

out vec4 FragColor;

uniform sampler2DArray sceneTexture;
uniform sampler2DArray blurTexture;

// Distance from the centre at which the darkening is complete.
const float outerRadius = 0.85;

void main() {
    vec3 scene = texture(sceneTexture, vec3(vUV, vLayers.x)).rgb;
    vec3 bloom = texture(blurTexture, vec3(vUV, vLayers.y)).rgb;
    vec3 colour = min(scene + bloom * vPost.x, vec3(1.0));

    // smoothstep from the outer radius (dark) to the inner one (untouched), its edges folded into
    // the ramp.
    float t = clamp((length(vFromCentre) - outerRadius) * vPost.z, 0.0, 1.0);
    float shade = t * t * (3.0 - 2.0 * t);
    FragColor = vec4(colour * mix(1.0, shade, vPost.y), 1.0);
}
