#version 450 core
// World sprites that are shown and have an image: position, image coordinates and layer only. The
// position is computed exactly as the batch program computes it, so both cover the same pixels.
layout(location = 0) in vec3 aPosition;
layout(location = 3) in vec2 aUV;
layout(location = 5) in int aLayer;
layout(location = 6) in int aVisible;

uniform mat4 view;
uniform mat4 projection;

out vec2 vUV;
flat out int vLayer;

void main() {
    vUV = aUV;
    vLayer = aLayer;
    gl_Position = aVisible == 0 ? vec4(2.0, 2.0, 2.0, 1.0) : projection * view * vec4(aPosition, 1.0);
}
