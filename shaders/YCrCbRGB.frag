#version 450 core
// Video quads: the current frame layer, opaque.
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
    // Frame layers hold RGB already (converted when the clip was decoded).
    FragColor = vec4(texture(batchTexture, vec3(vUV, float(vLayer))).rgb, 1.0);
}
