#version 450 core
// Bloom: the scene plus its blurred bright part, scaled by the intensity.
in vec2 vUV;

out vec4 FragColor;

uniform sampler2DArray screenTexture;
uniform int screenLayerIndex;
uniform sampler2DArray blurTexture;
uniform int blurLayerIndex;
uniform float bloomIntensity;

// An intensity of 7 gives a soft glow rather than a white-out.
const float bloomScale = 0.02;

void main() {
    vec3 scene = texture(screenTexture, vec3(vUV, float(screenLayerIndex))).rgb;
    vec3 bloom = texture(blurTexture, vec3(vUV, float(blurLayerIndex))).rgb;
    FragColor = vec4(min(scene + bloom * bloomIntensity * bloomScale, vec3(1.0)), 1.0);
}
