#version 450 core
// Bright pass: keeps only the parts of the scene bright enough to glow.
in vec2 vUV;

out vec4 FragColor;

uniform sampler2DArray screenTexture;
uniform int layerIndex;
uniform float vignetteStrength;

const float threshold = 0.8;

void main() {
    vec3 colour = texture(screenTexture, vec3(vUV, float(layerIndex))).rgb;
    float luminance = dot(colour, vec3(0.2126, 0.7152, 0.0722));
    FragColor = vec4(luminance > threshold ? colour * vignetteStrength : vec3(0.0), 1.0);
}
