/** @type {import('tailwindcss').Config} */
module.exports = {
  // Only classes that appear in the pages and their scripts end up in the stylesheet.
  content: ['../public/**/*.{html,js}'],
  theme: {
    extend: {
      fontFamily: {
        sans: ['Inter', 'ui-sans-serif', 'system-ui', 'sans-serif'],
        arabic: ['Amiri', 'Inter', 'serif'],
      },
    },
  },
  plugins: [],
};
