#version 450 core
// Screen copy: the output target's layer, opaque.
in vec2 vUV;

out vec4 FragColor;

uniform sampler2DArray screenTexture;
uniform int layerIndex;

void main() {
    FragColor = vec4(texture(screenTexture, vec3(vUV, float(layerIndex))).rgb, 1.0);
}
