import Kelvane

// The design system's tonal button; see AppButton.
AppButton {
    variant: "tonal"
}
