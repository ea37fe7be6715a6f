#version 450 core
// Composition: the UI image over the post-processed game image.
in vec2 vUV;

out vec4 FragColor;

uniform sampler2DArray gameTexture;
uniform int gameLayerIndex;
uniform sampler2DArray uiTexture;
uniform int uiLayerIndex;

void main() {
    vec3 game = texture(gameTexture, vec3(vUV, float(gameLayerIndex))).rgb;
    vec4 ui = texture(uiTexture, vec3(vUV, float(uiLayerIndex)));
    // The UI target was cleared to transparent black and blended over with (source alpha, one minus
    // source alpha): its colour holds c * a, its alpha a * a for one layer (and 1 where opaque).
    float coverage = sqrt(clamp(ui.a, 0.0, 1.0));
    FragColor = vec4(ui.rgb + game * (1.0 - coverage), 1.0);
}
