#version 450 core
// The last pass, straight into the window: bloom (the scene plus its blurred bright part), the
// vignette, and the UI image over the result. While the UI image is empty the frame draws
// compose_noui instead, which is this without the UI.
in vec2 vUV;
in vec2 vFromCentre;
flat in vec3 vLayers;
flat in vec3 vPost;

out vec4 FragColor;

uniform sampler2DArray sceneTexture;
uniform sampler2DArray blurTexture;
uniform sampler2DArray uiTexture;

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
    vec3 game = colour * mix(1.0, shade, vPost.y);

    vec4 ui = texture(uiTexture, vec3(vUV, vLayers.z));
    // The UI target was cleared to transparent black and blended over with (source alpha, one minus
    // source alpha): its colour holds c * a, its alpha a * a for one layer (and 1 where opaque).
    float coverage = sqrt(clamp(ui.a, 0.0, 1.0));
    FragColor = vec4(ui.rgb + game * (1.0 - coverage), 1.0);
}
