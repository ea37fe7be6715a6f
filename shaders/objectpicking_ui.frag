#version 450 core
// UI picking: the entity id colour, unchanged, wherever a shown UI image covers the pixel.
in vec4 vColour;
in vec2 vUV;
flat in int vArraySlot;
flat in int vLayer;
flat in int vVisible;

out vec4 FragColor;

void main() {
    if (vVisible == 0) discard;
    FragColor = vColour;
}
