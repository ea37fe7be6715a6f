#version 450 core
// Batch vertex: world or UI position, the mesh colour and where its image lives.
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColour;
layout(location = 2) in vec3 aSpare;
layout(location = 3) in vec2 aUV;
layout(location = 4) in int aArraySlot;
layout(location = 5) in int aLayer;
layout(location = 6) in int aVisible;

uniform mat4 view;
uniform mat4 projection;

out vec4 vColour;
out vec2 vUV;
flat out int vArraySlot;
flat out int vLayer;
flat out int vVisible;

void main() {
    vColour = aColour;
    vUV = aUV;
    vArraySlot = aArraySlot;
    vLayer = aLayer;
    vVisible = aVisible;
    // Hidden meshes are moved outside the clip volume so they cost no fragments.
    gl_Position = aVisible == 0 ? vec4(2.0, 2.0, 2.0, 1.0) : projection * view * vec4(aPosition, 1.0);
}
