#version 450 core
// World picking: the entity id colour, unchanged, wherever a shown mesh covers the pixel.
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
