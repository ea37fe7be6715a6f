#version 450 core
// Bright pass and horizontal Gaussian blur in one: every tap keeps only the parts of the scene
// bright enough to glow, so no separate bright image is written and read back.
in vec2 vUV;

out vec4 FragColor;

uniform sampler2DArray screenTexture;
uniform int layerIndex;

const float threshold = 0.8;
// Nine-tap Gaussian weights (centre first).
const float weights[5] = float[](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);

vec3 Bright(vec2 uv) {
    vec3 colour = texture(screenTexture, vec3(uv, float(layerIndex))).rgb;
    float luminance = dot(colour, vec3(0.2126, 0.7152, 0.0722));
    return luminance > threshold ? colour : vec3(0.0);
}

void main() {
    // Render-target arrays wrap (GL_REPEAT); clamping keeps one edge's glow from reaching the other.
    vec2 size = vec2(textureSize(screenTexture, 0).xy);
    vec2 lowest = 0.5 / size;
    vec2 highest = 1.0 - 0.5 / size;
    vec2 step = vec2(1.0, 0.0) / size;
    vec3 sum = Bright(vUV) * weights[0];
    for (int i = 1; i < 5; ++i) {
        vec2 offset = step * float(i) * 2.0;
        sum += Bright(clamp(vUV + offset, lowest, highest)) * weights[i];
        sum += Bright(clamp(vUV - offset, lowest, highest)) * weights[i];
    }
    FragColor = vec4(sum, 1.0);
}
