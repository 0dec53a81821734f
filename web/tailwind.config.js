/** @type {import('tailwindcss').Config} */
module.exports = {
  // Only classes that appear in the pages and their scripts end up in the stylesheet.
  content: ['../public/**/*.html', './src/js/**/*.js'],
  theme: {
    extend: {
      fontFamily: {
        // Amiri fills in the Arabic letters that Inter lacks, so no system font is needed.
        sans: ['Inter', 'Amiri', 'ui-sans-serif', 'system-ui', 'sans-serif'],
        arabic: ['Amiri', 'Inter', 'serif'],
      },
    },
  },
  plugins: [],
};
