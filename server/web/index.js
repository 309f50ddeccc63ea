import { main } from "./board.js";
main();
