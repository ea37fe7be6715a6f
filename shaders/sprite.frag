#version 450 core
// World sprites that are shown and have an image: the image alone.
in vec2 vUV;
flat in int vLayer;

out vec4 FragColor;

// The texture array of the run being drawn.
uniform sampler2DArray batchTexture;

void main() {
    FragColor = texture(batchTexture, vec3(vUV, float(vLayer)));
}
