#version 450 core
// Vignette: darkens towards the edges around a centre point.
in vec2 vUV;

out vec4 FragColor;

uniform sampler2DArray screenTexture;
uniform int layerIndex;
uniform float vignetteStrength;
uniform float vignetteSoftness;
uniform vec2 vignetteCenter;

// Distance from the centre at which the darkening is complete.
const float outerRadius = 0.85;

void main() {
    vec3 colour = texture(screenTexture, vec3(vUV, float(layerIndex))).rgb;
    float distanceFromCentre = distance(vUV, vignetteCenter);
    // No softness is a hard edge: the two radii never meet, where smoothstep has no defined value.
    float inner = outerRadius - clamp(vignetteSoftness, 1e-4, 1.0) * 0.5;
    float shade = smoothstep(outerRadius, inner, distanceFromCentre);
    FragColor = vec4(colour * mix(1.0, shade, clamp(vignetteStrength, 0.0, 1.0)), 1.0);
}
