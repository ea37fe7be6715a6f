#version 450 core
// The last pass while the UI image is empty, straight into the window: bloom (the scene plus its
// blurred bright part) and the vignette, as in compose. The software rasteriser runs both sides of
// a branch, so the UI's absence is a program of its own rather than a test.
in vec2 vUV;

out vec4 FragColor;

uniform sampler2DArray sceneTexture;
uniform int sceneLayerIndex;
uniform sampler2DArray blurTexture;
uniform int blurLayerIndex;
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
    FragColor = vec4(colour * mix(1.0, shade, clamp(vignetteStrength, 0.0, 1.0)), 1.0);
}
