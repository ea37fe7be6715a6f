#version 450 core
// World sprites and shapes: the image when the vertex has one, else its colour.
in vec4 vColour;
in vec2 vUV;
flat in int vArraySlot;
flat in int vLayer;
flat in int vVisible;

out vec4 FragColor;

// The one texture array the draw binds: the batch is drawn in runs of triangles whose images
// share a texture-array slot, and each run binds its slot here.
uniform sampler2DArray batchTexture;

void main() {
    if (vVisible == 0) discard;
    if (vArraySlot < 0 || vArraySlot > 31) {
        FragColor = vColour;
        return;
    }
    FragColor = texture(batchTexture, vec3(vUV, float(vLayer)));
}
