#version 450 core
// Vertical Gaussian blur.
in vec2 vUV;

out vec4 FragColor;

uniform sampler2DArray screenTexture;
uniform int layerIndex;

// Nine-tap Gaussian weights (centre first).
const float weights[5] = float[](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);

void main() {
    // Render-target arrays wrap (GL_REPEAT); clamping keeps one edge's glow from reaching the other.
    vec2 size = vec2(textureSize(screenTexture, 0).xy);
    vec2 lowest = 0.5 / size;
    vec2 highest = 1.0 - 0.5 / size;
    vec2 step = vec2(0.0, 1.0) / size;
    vec3 sum = texture(screenTexture, vec3(vUV, float(layerIndex))).rgb * weights[0];
    for (int i = 1; i < 5; ++i) {
        vec2 offset = step * float(i) * 2.0;
        sum += texture(screenTexture, vec3(clamp(vUV + offset, lowest, highest), float(layerIndex))).rgb * weights[i];
        sum += texture(screenTexture, vec3(clamp(vUV - offset, lowest, highest), float(layerIndex))).rgb * weights[i];
    }
    FragColor = vec4(sum, 1.0);
}
