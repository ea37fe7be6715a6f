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
    // The UI target was cleared to transparent black and blended over it, so its colour is
    // already weighted by its coverage.
    FragColor = vec4(ui.rgb + game * (1.0 - ui.a), 1.0);
}
