#version 450 core
// Full-screen quad of a render target: corners at +-1, texture coordinates 0 to 1.
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUV;

out vec2 vUV;

void main() {
    vUV = aUV;
    gl_Position = vec4(aPosition, 1.0);
}
