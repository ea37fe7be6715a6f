#version 450 core
// The last pass, straight into the window: bloom (the scene plus its blurred bright part), the
// vignette, and the UI image over the result. While the UI image is empty the frame draws
// compose_noui instead, which is this without the UI.
in vec2 vUV;

out vec4 FragColor;

uniform sampler2DArray sceneTexture;
uniform int sceneLayerIndex;
uniform sampler2DArray blurTexture;
uniform int blurLayerIndex;
uniform sampler2DArray uiTexture;
uniform int uiLayerIndex;
uniform float bloomIntensity;
uniform float vignetteStrength;
uniform float vignetteSoftness;
uniform vec2 vignetteCenter;

// An intensity of 7 gives a soft glow rather than a white-out.
const float bloomScale = 0.02;
// Distance from the centre at which the darkening is complete.
const float outerRadius = 0.85;

void main() {
    vec3 scene = texture(sceneTexture, vec3(vUV, float(sceneLayerIndex))).rgb;
    vec3 bloom = texture(blurTexture, vec3(vUV, float(blurLayerIndex))).rgb;
    vec3 colour = min(scene + bloom * bloomIntensity * bloomScale, vec3(1.0));

    float distanceFromCentre = distance(vUV, vignetteCenter);
    float inner = outerRadius - clamp(vignetteSoftness, 0.0, 1.0) * 0.5;
    float shade = smoothstep(outerRadius, inner, distanceFromCentre);
    vec3 game = colour * mix(1.0, shade, clamp(vignetteStrength, 0.0, 1.0));

    vec4 ui = texture(uiTexture, vec3(vUV, float(uiLayerIndex)));
    // The UI target was cleared to transparent black and blended over with (source alpha, one minus
    // source alpha): its colour holds c * a, its alpha a * a for one layer (and 1 where opaque).
    float coverage = sqrt(clamp(ui.a, 0.0, 1.0));
    FragColor = vec4(ui.rgb + game * (1.0 - coverage), 1.0);
}
