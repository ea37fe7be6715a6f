#version 450 core
// Glitch: time-varying horizontal tearing with a red and blue split.
in vec2 vUV;

out vec4 FragColor;

uniform sampler2DArray screenTexture;
uniform int layerIndex;
uniform float glitchIntensity;
uniform float time;

float Hash(float n) { return fract(sin(n) * 43758.5453); }

void main() {
    float band = floor(vUV.y * 24.0);
    float tear = (Hash(band + floor(time * 12.0)) - 0.5) * glitchIntensity * 0.1;
    float split = glitchIntensity * 0.01;
    vec2 uv = vec2(vUV.x + tear, vUV.y);
    float r = texture(screenTexture, vec3(uv + vec2(split, 0.0), float(layerIndex))).r;
    float g = texture(screenTexture, vec3(uv, float(layerIndex))).g;
    float b = texture(screenTexture, vec3(uv - vec2(split, 0.0), float(layerIndex))).b;
    FragColor = vec4(r, g, b, 1.0);
}
