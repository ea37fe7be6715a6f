#version 450 core
// Glyph quads: the text colour, its alpha scaled by the glyph coverage in the red channel.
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
    float coverage = texture(batchTexture, vec3(vUV, float(vLayer))).r;
    FragColor = vec4(vColour.rgb, vColour.a * coverage);
}
