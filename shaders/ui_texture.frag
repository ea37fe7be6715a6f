#version 450 core
// UI images: the image when the vertex has one, else its colour.
in vec4 vColour;
in vec2 vUV;
flat in int vArraySlot;
flat in int vLayer;
flat in int vVisible;

out vec4 FragColor;

uniform sampler2DArray textureArrays[32];

// The slot differs per vertex, so a constant index per case keeps every lookup well defined.
vec4 SampleSlot(int slot, vec3 uvw) {
    switch (slot) {
        case 0: return texture(textureArrays[0], uvw);
        case 1: return texture(textureArrays[1], uvw);
        case 2: return texture(textureArrays[2], uvw);
        case 3: return texture(textureArrays[3], uvw);
        case 4: return texture(textureArrays[4], uvw);
        case 5: return texture(textureArrays[5], uvw);
        case 6: return texture(textureArrays[6], uvw);
        case 7: return texture(textureArrays[7], uvw);
        case 8: return texture(textureArrays[8], uvw);
        case 9: return texture(textureArrays[9], uvw);
        case 10: return texture(textureArrays[10], uvw);
        case 11: return texture(textureArrays[11], uvw);
        case 12: return texture(textureArrays[12], uvw);
        case 13: return texture(textureArrays[13], uvw);
        case 14: return texture(textureArrays[14], uvw);
        case 15: return texture(textureArrays[15], uvw);
        case 16: return texture(textureArrays[16], uvw);
        case 17: return texture(textureArrays[17], uvw);
        case 18: return texture(textureArrays[18], uvw);
        case 19: return texture(textureArrays[19], uvw);
        case 20: return texture(textureArrays[20], uvw);
        case 21: return texture(textureArrays[21], uvw);
        case 22: return texture(textureArrays[22], uvw);
        case 23: return texture(textureArrays[23], uvw);
        case 24: return texture(textureArrays[24], uvw);
        case 25: return texture(textureArrays[25], uvw);
        case 26: return texture(textureArrays[26], uvw);
        case 27: return texture(textureArrays[27], uvw);
        case 28: return texture(textureArrays[28], uvw);
        case 29: return texture(textureArrays[29], uvw);
        case 30: return texture(textureArrays[30], uvw);
        case 31: return texture(textureArrays[31], uvw);
        default: return vec4(1.0);
    }
}

void main() {
    if (vVisible == 0) discard;
    if (vArraySlot < 0 || vArraySlot > 31) {
        FragColor = vColour;
        return;
    }
    FragColor = SampleSlot(vArraySlot, vec3(vUV, float(vLayer)));
}
